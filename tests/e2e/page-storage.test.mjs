// What the pages keep in the browser (the skin in local storage, custom art) is still theirs after
// the headless program restarts on the same configuration: each run's pages have an origin of
// their own, and the program keeps what they stored and hands it to the next run's pages.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import {
  homeWithProfile, invokeOn, keptBrowserSession, keptPageStorage, putCustomArt, untilKept,
} from './own-host.mjs';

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

/** The pet page of `running` once it read the custom art, and which record it wears ("none", or its updatedAt). */
const petArt = async (browser, running) => {
  const pet = await browser.newPage();
  await pet.goto(`${running.base}/pet.html`);
  await pet.waitForSelector('canvas.kivo-pet-canvas[data-custom-art]');
  return { pet, art: await pet.getAttribute('canvas.kivo-pet-canvas', 'data-custom-art') };
};

const portrait = (updatedAt, base64Bytes = 8) => ({
  mode: 'single_portrait', frameCount: 1, dataUrls: { idle: `data:image/png;base64,${'A'.repeat(base64Bytes)}` }, updatedAt,
});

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
      return page.evaluate(() => window.__KIVO_INTERNALS__.readKeptCustomArt());
    });
    assert.deepEqual(kept, art);
  });

  it('keeps a removal of the custom art across a reload and a restart', async () => {
    await session(async (browser, running) => {
      const { pet } = await petArt(browser, running);
      await putCustomArt(pet, portrait(11));
      assert.equal((await petArt(browser, running)).art, '11');
      await until(() => keptPageStorage(dirs)?.customArt?.includes('"updatedAt":11'), 'the program to keep the custom art');
      await putCustomArt(pet, null);
      const reloaded = await petArt(browser, running);
      assert.equal(reloaded.art, 'none', 'the kept copy does not come back once the database holds none');
      await until(() => keptPageStorage(dirs) && !keptPageStorage(dirs).customArt, 'the program to drop the kept art');
    });
    const again = await session(async (browser, running) => {
      const { pet, art } = await petArt(browser, running);
      return { art, kept: await pet.evaluate(() => window.__KIVO_INTERNALS__.readKeptCustomArt()) };
    });
    assert.deepEqual(again, { art: 'none', kept: null });
  });

  // Past the art's bound, and past the bound of a request too (which the page then does not send).
  for (const [size, tooLarge] of [['7.2 MiB', 7_600_000], ['8.1 MiB', 8_500_000]]) it(`keeps a custom art record of about 5 MB, and says so when one of ${size} is too large to keep`, async () => {
    const large = portrait(12, 5_000_000);
    await session(async (browser, running) => {
      const { pet } = await petArt(browser, running);
      await putCustomArt(pet, large);
      assert.equal((await petArt(browser, running)).art, '12');
      await until(() => keptPageStorage(dirs)?.customArt?.includes('"updatedAt":12'), 'the program to keep the 5 MB art');
    });
    const kept = await session(async (browser, running) => {
      const { pet, art } = await petArt(browser, running);
      const keptArt = await pet.evaluate(() => window.__KIVO_INTERNALS__.readKeptCustomArt());
      // Past what the program keeps: the page says so, and no older record stands in for it later.
      await putCustomArt(pet, portrait(13, tooLarge));
      const { pet: next, art: worn } = await petArt(browser, running);
      assert.equal(worn, '13');
      const notice = next.locator('[data-testid="keeping-notice"]');
      await notice.waitFor();
      assert.match(await notice.textContent(), /(could not be saved|无法保存).*custom art would pass 7 MiB/);
      await until(() => !keptPageStorage(dirs)?.customArt, 'the program to drop the older art');
      return { art, same: JSON.stringify(keptArt) === JSON.stringify(large) };
    });
    assert.deepEqual(kept, { art: '12', same: true });
    assert.equal(await session(async (browser, running) => (await petArt(browser, running)).art), 'none');
  });
});
