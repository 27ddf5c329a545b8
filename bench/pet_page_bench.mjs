// The pet page in Chromium against a headless host of its own: 10 s idle (the idle loop after the
// greeting), then 10 s of typing at 8 keys per second on the simulated keyboard. Prints
// frames drawn, dropped frames (a draw whose timer or animation frame ran more than a frame late),
// main-thread time per second and the longest task, by wall time and by the CPU time the thread
// got, and says so when a task used over 50 ms of CPU (the aim is none). Beside each phase, the
// floor: how far one fixed computation in this process stretched meanwhile.
import { loadavg } from 'node:os';
import {
  fixedWorkFloor, foreignAppInFront, openPetPage, startHost, taskSeconds, traceLongestTasks, typeFor,
} from './pet_page_session.mjs';

const build = process.argv[2] ?? 'build';
const seconds = Number(process.env.KIVO_BENCH_PET_SECONDS ?? 10);

const host = await startHost(build);
let browser;
let longestCpu = 0;
try {
  const opened = await openPetPage(host);
  browser = opened.browser;
  const { page, cdp } = opened;

  const measure = async (label, during) => {
    await page.evaluate(() => Object.assign(window.__bench, { draws: [], lateDraws: 0, longTasks: [] }));
    const t0 = await taskSeconds(cdp);
    const started = Date.now();
    let longest;
    const floor = await fixedWorkFloor(async () => {
      longest = await traceLongestTasks(cdp, during);
    });
    const elapsed = (Date.now() - started) / 1000;
    const t1 = await taskSeconds(cdp);
    const { draws, lateDraws, longTasks } = await page.evaluate(() => window.__bench);
    const clip = await page.getAttribute('canvas.kivo-pet-canvas', 'data-drawn');
    const mainMs = ((t1 - t0) * 1000) / elapsed;
    longestCpu = Math.max(longestCpu, longest.byCpu.cpuMs);
    console.log(`pet page ${label}: ${draws.length} frames drawn (${(draws.length / elapsed).toFixed(1)}/s), `
      + `${lateDraws} dropped, main thread ${mainMs.toFixed(1)} ms/s (${(mainMs / 10).toFixed(2)} % of a core), `
      + `${longTasks.length} tasks over 50 ms wall; longest task ${longest.byWall.wallMs.toFixed(0)} ms wall `
      + `(${longest.byWall.cpuMs.toFixed(0)} ms CPU), most CPU in one task ${longest.byCpu.cpuMs.toFixed(0)} ms; now showing ${clip}`);
    console.log(`  floor meanwhile: a fixed computation of ${floor.medianMs.toFixed(1)} ms CPU (median) took up to `
      + `${floor.worstMs.toFixed(1)} ms CPU on this machine`);
  };

  console.log(`load average ${loadavg()[0].toFixed(1)} on this machine`);
  await measure('idle', () => page.waitForTimeout(seconds * 1000));
  await foreignAppInFront(host);
  await measure('typing', () => typeFor(host, seconds * 1000));
} finally {
  await browser?.close();
  await host.stop();
}
console.log(longestCpu > 50
  ? `pet page: OVER THE AIM, a main-thread task used ${longestCpu.toFixed(0)} ms of CPU (aim: none over 50 ms)`
  : `pet page: no main-thread task used over 50 ms of CPU (most: ${longestCpu.toFixed(0)} ms)`);
