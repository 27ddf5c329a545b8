// How much large kept custom art slows the pages: the panel's and the pet page's ready time with
// 7 MiB of art kept by an earlier run against none, each page opened in a fresh browser context (a
// new origin's first page, the one that fetches the art), alternating, median of the runs. Prints
// the ratios (aim: panel at most 1.1x, the pet page at most 1.25x plus the art's own decode) and the
// HTML each page gets.
import { loadavg } from 'node:os';
import { resolve } from 'node:path';
import { launchBrowser, signIn } from '../tests/e2e/harness.mjs';
import { onboardedHome, startHost } from '../tests/e2e/own-host.mjs';
import { keepArtAsAnEarlierRun, largeArtRecord } from '../tests/e2e/large-art.mjs';

const build = process.argv[2] ?? 'build';
const runs = Number(process.env.KIVO_BENCH_KEPT_ART_RUNS ?? 5);
const ART_BYTES = 7 * 1024 * 1024 - 64 * 1024;
const record = largeArtRecord(ART_BYTES, 42);

const PAGES = {
  panel: { path: '/optimizer.html', ready: '.kivo-prompt-input' },
  pet: { path: '/pet.html', ready: 'canvas.kivo-pet-canvas[data-custom-art]' },
};

async function hostWith(art) {
  const dirs = onboardedHome({ locale: 'en' });
  if (art) keepArtAsAnEarlierRun(dirs, art);
  const running = await startHost(dirs, { program: resolve(build, 'kivo-tovli'), env: { KIVO_TEST_LOOPBACK_ONLY: '1' } });
  return { running, stop: async () => { await running.stop(); dirs.remove(); } };
}

// Notes, in the page, the moment (from the start of the navigation) its ready element first shows:
// the page's own clock, so a busy machine's delay in telling the test does not count.
function noteReady(selector) {
  const observer = new MutationObserver(() => {
    if (window.__readyAt !== undefined || !document.querySelector(selector)) return;
    window.__readyAt = performance.now();
    observer.disconnect();
  });
  observer.observe(document, { childList: true, subtree: true, attributes: true });
}

// One opening of `page` in a fresh browser (storage and all): milliseconds to ready, HTML bytes.
async function openOnce(running, page) {
  const browser = await launchBrowser();
  try {
    await signIn(browser, running);
    const tab = await browser.newPage();
    await tab.addInitScript(noteReady, PAGES[page].ready);
    const answer = await tab.goto(`${running.base}${PAGES[page].path}`, { timeout: 120_000 });
    const ms = await (await tab.waitForFunction(() => window.__readyAt, null, { timeout: 120_000 })).jsonValue();
    return { ms, html: (await answer.body()).length };
  } finally {
    await browser.close();
  }
}

// The art's own decode in this browser: the data URL as an image, decoded.
async function decodeMs(running) {
  const browser = await launchBrowser();
  try {
    await signIn(browser, running);
    const tab = await browser.newPage();
    await tab.goto(`${running.base}/optimizer.html`);
    return await tab.evaluate(async (url) => {
      const started = performance.now();
      const image = new Image();
      image.src = url;
      await image.decode();
      return performance.now() - started;
    }, record.dataUrls.idle);
  } finally {
    await browser.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const hosts = { none: await hostWith(null), art: await hostWith(record) };
try {
  const times = { panel: { none: [], art: [] }, pet: { none: [], art: [] } };
  const html = {};
  for (let i = 0; i < runs; i += 1) {
    for (const page of Object.keys(PAGES)) {
      for (const kept of ['none', 'art']) {
        const opened = await openOnce(hosts[kept].running, page);
        times[page][kept].push(opened.ms);
        html[`${page} ${kept}`] = opened.html;
      }
    }
  }
  const decode = median(await Promise.all([0, 1, 2].map(() => decodeMs(hosts.none.running))));
  console.log(`load average ${loadavg()[0].toFixed(1)} on this machine; ${runs} openings each, medians; `
    + `art record ${(JSON.stringify(record).length / 1048576).toFixed(2)} MiB`);
  for (const page of Object.keys(PAGES)) {
    const none = median(times[page].none);
    const art = median(times[page].art);
    console.log(`${page}: ready in ${none.toFixed(0)} ms without art, ${art.toFixed(0)} ms with it kept: `
      + `${(art / none).toFixed(2)}x (HTML ${html[`${page} none`]} / ${html[`${page} art`]} bytes)`);
  }
  const pet = median(times.pet.art) - decode;
  console.log(`the art's own decode: ${decode.toFixed(0)} ms; pet page less it: ${(pet / median(times.pet.none)).toFixed(2)}x `
    + '(aim: panel at most 1.1x, pet page at most 1.25x plus the decode)');
} finally {
  await hosts.none.stop();
  await hosts.art.stop();
}
