// Run by hand (it takes KIVO_SOAK_MINUTES, default 10): `node bench/pet_typing_soak.mjs [build]`.
// Types on the simulated keyboard of a headless host of its own (bursts of 25 s at 8 keys per
// second with 5 s pauses) with the pet page open in Chromium, and prints the page's JS heap after a
// garbage collection, its DOM counters and the host's resident memory at the start, every minute
// and at the end.
import { foreignAppInFront, openPetPage, rssMiB, startHost, typeFor } from './pet_page_session.mjs';

const build = process.argv[2] ?? 'build';
const minutes = Number(process.env.KIVO_SOAK_MINUTES ?? 10);

const host = await startHost(build);
let browser;
try {
  const opened = await openPetPage(host);
  browser = opened.browser;
  const { page, cdp } = opened;
  await cdp.send('HeapProfiler.enable');

  const sample = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const dom = await cdp.send('Memory.getDOMCounters');
    // The counters of the page's instrumentation are emptied here, so they do not count as growth.
    const drawn = await page.evaluate(() => {
      const bench = window.__bench;
      bench.total = (bench.total ?? 0) + bench.draws.length;
      bench.draws = [];
      bench.longTasks = [];
      return bench.total;
    });
    return { heap: usedSize / 1048576, nodes: dom.nodes, listeners: dom.jsEventListeners, rss: rssMiB(host.pid), drawn };
  };
  const show = (label, s) => console.log(`${label}: page JS heap ${s.heap.toFixed(2)} MiB, ${s.nodes} DOM nodes, `
    + `${s.listeners} listeners, host RSS ${s.rss.toFixed(1)} MiB, ${s.drawn} frames drawn so far`);

  await foreignAppInFront(host);
  // One burst first, so every sheet and pool the typing uses exists before the baseline.
  await typeFor(host, 25000);
  await page.waitForTimeout(5000);
  const first = await sample();
  show('start', first);
  const end = Date.now() + minutes * 60000;
  let nextReport = Date.now() + 60000;
  while (Date.now() < end) {
    await typeFor(host, Math.min(25000, end - Date.now()));
    await page.waitForTimeout(Math.max(0, Math.min(5000, end - Date.now())));
    if (Date.now() >= nextReport) {
      show(`${Math.round((Date.now() - (end - minutes * 60000)) / 60000)} min`, await sample());
      nextReport += 60000;
    }
  }
  const last = await sample();
  show('end', last);
  console.log(`growth over ${minutes} min: page JS heap ${(last.heap - first.heap).toFixed(2)} MiB, `
    + `DOM nodes ${last.nodes - first.nodes}, listeners ${last.listeners - first.listeners}, host RSS ${(last.rss - first.rss).toFixed(1)} MiB`);
} finally {
  await browser?.close();
  await host.stop();
}
