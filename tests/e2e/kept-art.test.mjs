// Large custom art kept by an earlier run reaches only the page that draws it: the panel's HTML
// stays small, and each pet page of the next run fetches the record once and wears it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { keepArtAsAnEarlierRun, largeArtRecord } from './large-art.mjs';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { homeWithProfile, keptBrowserSession } from './own-host.mjs';

const ART_BYTES = 7 * 1024 * 1024 - 64 * 1024;

describe('large kept custom art', () => {
  it('rides to the pet pages alone, once each, and the pet wears it after a restart', async () => {
    const dirs = homeWithProfile();
    try {
      keepArtAsAnEarlierRun(dirs, largeArtRecord(ART_BYTES, 21));
      writeFileSync(join(dirs.appConfig, 'user_preferences.json'), JSON.stringify({
        schemaVersion: 2, onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 },
      }));
      const seen = await keptBrowserSession(dirs, async (browser, running) => {
        const artReads = [];
        browser.on('request', (request) => {
          if (new URL(request.url()).pathname === '/__kivo/kept-art') artReads.push(request.frame()?.url());
        });
        const panel = await browser.newPage();
        const panelHtml = await (await panel.goto(`${running.base}/optimizer.html`)).body();
        await panel.waitForSelector('.kivo-prompt-input');
        const worn = [];
        for (let i = 0; i < 2; i += 1) {
          const pet = await browser.newPage();
          await pet.goto(`${running.base}/pet.html`);
          await pet.waitForSelector('canvas.kivo-pet-canvas[data-custom-art]');
          worn.push(await pet.getAttribute('canvas.kivo-pet-canvas', 'data-custom-art'));
        }
        return { panelHtml: panelHtml.length, worn, artReads };
      });
      assert.ok(seen.panelHtml < 256 * 1024, `the panel's HTML is ${seen.panelHtml} bytes`);
      assert.deepEqual(seen.worn, ['21', '21']);
      // Each pet page fetches it as it draws it (the origin's database never holds it); the panel does not.
      assert.equal(seen.artReads.length, 2, JSON.stringify(seen.artReads));
      for (const from of seen.artReads) assert.match(from, /\/pet\.html$/);
    } finally {
      dirs.remove();
    }
  });
});
