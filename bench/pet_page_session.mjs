// What the pet page measurements share: a `kivo-tovli --headless` of their own in a throw-away home,
// Chromium signed in to it with the pet page open and instrumented, and the simulated keyboard.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { launchBrowser, signIn } from '../tests/e2e/harness.mjs';
import { freshHome, startHost as startOwnHost } from '../tests/e2e/own-host.mjs';

/** Starts the headless host from `build` in a throw-away home; resolves with {base, token, pid, stop()}. */
export async function startHost(build) {
  const dirs = freshHome();
  try {
    const running = await startOwnHost(dirs, { program: resolve(build, 'kivo-tovli'), env: { KIVO_TEST_LOOPBACK_ONLY: '1' } });
    const stop = async () => {
      await running.stop();
      dirs.remove();
    };
    return { base: running.base, token: running.token, pid: running.child.pid, stop };
  } catch (error) {
    dirs.remove();
    throw error;
  }
}

/** POSTs `body` to one of the host's token routes and answers the parsed reply. */
export async function hostCall(host, route, body) {
  const response = await fetch(`${host.base}${route}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': host.token },
    body: JSON.stringify(body),
  });
  const answer = await response.json();
  if (!answer.ok) throw new Error(`${route} ${JSON.stringify(body)}: ${answer.error}`);
  return answer.value;
}

/**
 * Records, in the page, every draw of the pet canvas with how late the timer or animation frame
 * that drew it ran (a draw more than a frame late is a dropped frame), and every long task.
 */
function instrumentPage() {
  const FRAME_MS = 1000 / 60;
  const bench = { draws: [], lateDraws: 0, longTasks: [], lateness: 0 };
  window.__bench = bench;
  const runLate = (fn, lateness) => function (...args) {
    const outer = bench.lateness;
    bench.lateness = lateness();
    try {
      return fn.apply(this, args);
    } finally {
      bench.lateness = outer;
    }
  };
  const { setTimeout: plainTimeout, requestAnimationFrame: plainFrame } = window;
  window.setTimeout = function (fn, delay = 0, ...rest) {
    if (typeof fn !== 'function') return plainTimeout(fn, delay, ...rest);
    const due = performance.now() + Math.max(0, Number(delay) || 0);
    return plainTimeout(runLate(fn, () => performance.now() - due), delay, ...rest);
  };
  window.requestAnimationFrame = function (fn) {
    const asked = performance.now();
    // An animation frame is due at the next display refresh, at most one frame after the request.
    return plainFrame(runLate(fn, () => performance.now() - asked - FRAME_MS));
  };
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...args) {
    if (this.canvas?.classList?.contains('kivo-pet-canvas')) {
      bench.draws.push(performance.now());
      if (bench.lateness > FRAME_MS) bench.lateDraws += 1;
    }
    return clear.apply(this, args);
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) bench.longTasks.push(entry.duration);
  }).observe({ type: 'longtask', buffered: true });
}

/**
 * Chromium signed in to `host` with the pet page open (instrumented), its sheets fetched and the
 * greeting over. Resolves with {browser, page, cdp}.
 */
export async function openPetPage(host, { skin } = {}) {
  const browser = await launchBrowser();
  await signIn(browser, host);
  const page = await browser.newPage();
  await page.setViewportSize({ width: 180, height: 220 });
  if (skin) await page.addInitScript((id) => localStorage.setItem('kivo_pet_skin_v1', id), skin);
  await page.addInitScript(instrumentPage);
  const cdp = await browser.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(`${host.base}/pet.html`);
  await page.waitForFunction(
    () => performance.getEntriesByType('resource').filter((e) => e.name.includes('/sprites/')).length >= 59,
    null,
    { timeout: 60000 },
  );
  await page.waitForFunction(() => document.querySelector('canvas.kivo-pet-canvas')?.dataset.drawn === 'idle_loop', null, { timeout: 20000 });
  // The greeting wave (1.45 s + 1.85 s) is over and the idle loop plays on its own.
  await page.waitForFunction(
    () => performance.now() > 5000 && document.querySelector('.kivo-pet-box')?.dataset.motion === 'idle',
    null,
    { timeout: 30000, polling: 250 },
  );
  return { browser, page, cdp };
}

/**
 * Runs `during` while Chromium traces its top-level tasks; answers the longest task of the page's
 * main thread by wall time and by the CPU time the thread got ({wallMs, cpuMs} of each). On a busy
 * machine a task's wall time also counts the time the thread waited for a core.
 */
const TASK_EVENTS = new Set(['RunTask', 'ThreadControllerImpl::RunTask']);

export async function traceLongestTasks(cdp, during) {
  const events = [];
  const collect = (e) => events.push(...e.value);
  cdp.on('Tracing.dataCollected', collect);
  const complete = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['toplevel'] }, transferMode: 'ReportEvents' });
  try {
    await during();
  } finally {
    await cdp.send('Tracing.end');
    await complete;
    cdp.off('Tracing.dataCollected', collect);
  }
  // The page's main thread is the renderer main thread that ran the most.
  const busy = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !TASK_EVENTS.has(e.name)) continue;
    const key = `${e.pid}:${e.tid}`;
    busy.set(key, (busy.get(key) ?? 0) + e.dur);
  }
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const main = [...busy].filter(([key]) => mains.has(key)).sort((a, b) => b[1] - a[1])[0]?.[0];
  const tasks = events.filter((e) => e.ph === 'X' && TASK_EVENTS.has(e.name) && `${e.pid}:${e.tid}` === main)
    .map((e) => ({ wallMs: e.dur / 1000, cpuMs: (e.tdur ?? e.dur) / 1000 }));
  const longest = (key) => tasks.reduce((best, t) => (t[key] > best[key] ? t : best), { wallMs: 0, cpuMs: 0 });
  return { byWall: longest('wallMs'), byCpu: longest('cpuMs') };
}

/** Another application in front and the first-run panel closed, so the program senses the keyboard. */
export async function foreignAppInFront(host) {
  await hostCall(host, '/__kivo/invoke', { window: 'optimizer', command: 'dismiss_optimizer_and_restore_focus', args: {} });
  await hostCall(host, '/__kivo/sim', { op: 'app', pid: 4242, name: 'Editor', bundleId: 'org.example.editor' });
  await hostCall(host, '/__kivo/sim', { op: 'frontmost', pid: 4242 });
}

/** Presses keys on the simulated desktop at `perSecond` for `ms`. */
export async function typeFor(host, ms, perSecond = 8) {
  const start = Date.now();
  for (let n = 0; Date.now() - start < ms; n += 1) {
    await hostCall(host, '/__kivo/sim', { op: 'keys', count: 1 });
    const wait = start + ((n + 1) * 1000) / perSecond - Date.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
  }
}

/** The main-thread busy time Chromium has counted for the page so far, in seconds. */
export async function taskSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
}

/** Resident memory of a process, in MiB (Linux /proc). */
export function rssMiB(pid) {
  const m = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
}

/**
 * The machine's own floor while `during` runs: a worker repeats one fixed computation every 100 ms
 * and answers how long it took, {medianMs, worstMs} of CPU time. On a shared or virtual machine
 * the worst repetition shows how far a task's CPU time can stretch without any more work in it.
 */
export async function fixedWorkFloor(during) {
  const { Worker } = await import('node:worker_threads');
  const worker = new Worker(`
    const { parentPort } = require('node:worker_threads');
    const work = () => { let x = 0; for (let i = 0; i < 1500000; i += 1) x += Math.sqrt(i); return x; };
    for (let i = 0; i < 30; i += 1) work();
    const times = [];
    const timer = setInterval(() => {
      const before = process.cpuUsage();
      work();
      const used = process.cpuUsage(before);
      times.push((used.user + used.system) / 1000);
    }, 100);
    parentPort.on('message', () => { clearInterval(timer); parentPort.postMessage(times); });
  `, { eval: true });
  try {
    await during();
  } finally {
    worker.postMessage('stop');
  }
  const times = await new Promise((done) => worker.once('message', done));
  await worker.terminate();
  const sorted = [...times].sort((a, b) => a - b);
  return { medianMs: sorted[Math.floor(sorted.length / 2)] ?? 0, worstMs: sorted.at(-1) ?? 0 };
}
