// The pet page in Chromium against the headless host: 10 s idle, then 10 s of typing at 8 keys
// per second (key strikes sent as the program sends them). Prints frames drawn, late frames
// (a gap over 140 ms while a clip plays), main-thread time per second and the longest task.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const [base, token] = process.argv.slice(2);
const seconds = Number(process.env.KIVO_BENCH_PET_SECONDS ?? 10);

const browser = await chromium.launch({
  executablePath: process.env.KIVO_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--headless'],
});
const page = await browser.newPage({ viewport: { width: 180, height: 220 } });
await page.addInitScript(() => {
  window.__bench = { draws: [], longTasks: [] };
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...args) {
    if (this.canvas?.classList?.contains('kivo-pet-canvas')) window.__bench.draws.push(performance.now());
    return clear.apply(this, args);
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__bench.longTasks.push(entry.duration);
  }).observe({ type: 'longtask', buffered: true });
});
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
await page.goto(`${base}/pet.html`);
await page.waitForFunction(() => performance.getEntriesByType('resource').filter((e) => e.name.includes('/sprites/')).length >= 59, null, { timeout: 60000 });
await page.waitForTimeout(4000); // the greeting wave is over

async function taskSeconds() {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
}

async function measure(label, during) {
  await page.evaluate(() => {
    window.__bench.draws = [];
    window.__bench.longTasks = [];
  });
  const t0 = await taskSeconds();
  await during();
  const t1 = await taskSeconds();
  const { draws, longTasks } = await page.evaluate(() => window.__bench);
  let late = 0;
  for (let i = 1; i < draws.length; i += 1) if (draws[i] - draws[i - 1] > 140) late += 1;
  const fps = draws.length / seconds;
  const mainMs = ((t1 - t0) * 1000) / seconds;
  const longest = longTasks.length ? Math.max(...longTasks) : 0;
  console.log(`pet page ${label}: ${fps.toFixed(1)} frames/s drawn, ${late} late frames, `
    + `main thread ${mainMs.toFixed(1)} ms/s (${(mainMs / 10).toFixed(2)} % of a core), `
    + `${longTasks.length} long tasks (longest ${longest.toFixed(0)} ms)`);
  return longest;
}

const emit = (event, payload) => fetch(`${base}/__kivo/emit`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': token },
  body: JSON.stringify({ window: 'pet', event, payload }),
});

const idleLongest = await measure('idle', () => page.waitForTimeout(seconds * 1000));
const typingLongest = await measure('typing', async () => {
  const end = Date.now() + seconds * 1000;
  let seq = 1;
  while (Date.now() < end) {
    await emit('kivo://key-strike', { hand: seq % 2 ? 'left' : 'right', seq, kpm: 480, state: 'typing', observedAtMs: Date.now() });
    seq += 1;
    await new Promise((r) => setTimeout(r, 125));
  }
});
await browser.close();
if (Math.max(idleLongest, typingLongest) > 50) console.log('pet page: a main-thread task took over 50 ms');
