// On a screen scaled by 2 a whole skin does not fit the decoded-sheet bound: reactions must still
// play their own motion from their first frame, never the resting pose while their sheet decodes.
// The canvas says which clip it should show (data-clip) and whose sheet it drew (data-drawn).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, hostPost, launchBrowser, watchErrors } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('reactions at device scale factor 2', () => {
  it('pat, poke and tail flick start on their own motion', { timeout: 360000 }, async () => {
    const page = await browser.newPage();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setDeviceMetricsOverride', { width: 180, height: 220, deviceScaleFactor: 2, mobile: false });
    const errors = watchErrors(page);
    await page.goto(`${host.base}/pet.html`);
    await page.waitForFunction(() => window.devicePixelRatio === 2 && document.querySelector('canvas.kivo-pet-canvas')?.width === 360);
    // Everything the page decodes ahead is decoded, and the opening wave is over.
    await page.waitForFunction(() => {
      const canvas = document.querySelector('canvas.kivo-pet-canvas');
      return canvas?.dataset.sheets === 'settled' && canvas.dataset.clip === 'idle_loop';
    }, null, { timeout: 240000 });

    // For each clip: when it was first due on the canvas, and when its own sheet was first drawn.
    await page.evaluate(() => {
      const canvas = document.querySelector('canvas.kivo-pet-canvas');
      const seen = {};
      window.__kivoFirstFrames = seen;
      new MutationObserver(() => {
        const { clip, drawn } = canvas.dataset;
        const at = performance.now();
        const entry = (seen[clip] ??= { dueAt: at, ownAt: null, drawnInstead: [] });
        if (drawn === clip) entry.ownAt ??= at;
        else if (entry.ownAt === null && !entry.drawnInstead.includes(drawn)) entry.drawnInstead.push(drawn);
      }).observe(canvas, { attributes: true, attributeFilter: ['data-clip', 'data-drawn'] });
    });

    for (const [zone, clip] of [['head', 'pat_single'], ['cheek', 'poke_cheek_single'], ['tail', 'tail_flick_single']]) {
      const answer = await hostPost('/__kivo/emit', { window: 'pet', event: 'kivo://pet-touch-feedback', payload: { zone } });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      const first = await page.waitForFunction((wanted) => {
        const entry = window.__kivoFirstFrames[wanted];
        return entry?.ownAt != null ? entry : null;
      }, clip, { timeout: 60000 }).then((handle) => handle.jsonValue());
      assert.equal(first.ownAt - first.dueAt, 0, `${clip} started on ${JSON.stringify(first)}`);
      // Back at rest before the next touch.
      await page.waitForFunction(() => document.querySelector('canvas.kivo-pet-canvas').dataset.clip === 'idle_loop', null, { timeout: 60000 });
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
});
