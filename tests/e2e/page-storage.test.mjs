// What the pages keep in the browser (the skin in local storage, custom art) is still theirs after
// the headless program restarts on the same configuration: each run's pages have an origin of
// their own, and the program keeps what they stored and hands it to the next run's pages.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { homeWithProfile, invokeOn, keptBrowserSession, keptPageStorage, untilKept } from './own-host.mjs';

let dirs;
before(() => {
  dirs = homeWithProfile();
});
after(() => dirs?.remove());

const session = (use) => keptBrowserSession(dirs, use);

const petSkin = async (browser, running) => {
  const pet = await browser.newPage();
  await pet.goto(`${running.base}/pet.html`);
  await pet.waitForSelector('.kivo-pet-box[data-skin]');
  return pet.getAttribute('.kivo-pet-box', 'data-skin');
};

describe('page storage across a restart', () => {
  it('keeps the skin chosen in the hub', async () => {
    const first = await session(async (browser, running) => {
      const saved = await invokeOn(running, 'save_user_preferences', {
        preferences: { schemaVersion: 2, onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 } },
      });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      const page = await browser.newPage();
      await page.goto(`${running.base}/optimizer.html`);
      await page.waitForSelector('.kivo-prompt-input');
      await page.click('.kivo-settings-btn');
      await page.click('[data-testid="settings-tab-pet"]');
      await page.click('[data-testid="skin-jinli"]');
      await page.waitForSelector('[data-testid="skin-jinli"][aria-checked="true"]');
      assert.equal(await petSkin(browser, running), 'jinli');
      await untilKept(dirs, 'kivo_pet_skin_v1', 'jinli');
      return running.base;
    });

    const again = await session(async (browser, running) => ({ skin: await petSkin(browser, running), base: running.base }));
    assert.equal(again.skin, 'jinli');
    assert.notEqual(again.base, first, 'each run has an origin of its own');
  });

  it('keeps the custom art record', async () => {
    const art = { mode: 'single_portrait', frameCount: 1, dataUrls: { idle: 'data:image/png;base64,iVBORw0KGgo=' }, updatedAt: 7 };
    await session(async (browser, running) => {
      const page = await browser.newPage();
      await page.goto(`${running.base}/pet.html`);
      await page.evaluate((record) => new Promise((done, fail) => {
        const opened = indexedDB.open('kivo_custom_art_db', 1);
        opened.onupgradeneeded = () => opened.result.createObjectStore('packs');
        opened.onsuccess = () => {
          const write = opened.result.transaction('packs', 'readwrite');
          write.objectStore('packs').put(record, 'active_pack');
          write.oncomplete = () => done();
          write.onerror = () => fail(write.error);
        };
      }), art);
      // The pet page reads the record when it opens.
      const pet = await browser.newPage();
      await pet.goto(`${running.base}/pet.html`);
      await until(() => keptPageStorage(dirs)?.customArt, 'the program to keep the custom art');
    });
    const kept = await session(async (browser, running) => {
      const page = await browser.newPage();
      await page.goto(`${running.base}/pet.html`);
      return page.evaluate(() => window.__KIVO_INTERNALS__.keptCustomArt);
    });
    assert.deepEqual(kept, art);
  });
});
