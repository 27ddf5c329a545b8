// What the pages keep in the browser (the skin in local storage, custom art) is still theirs after
// the headless program restarts on the same configuration: the pages' origin is kept with it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { homeWithProfile, invokeOn, keptBrowserSession } from './own-host.mjs';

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
      return running.base;
    });

    const again = await session(async (browser, running) => ({ skin: await petSkin(browser, running), base: running.base }));
    assert.equal(again.skin, 'jinli');
    assert.equal(again.base, first);
  });
});
