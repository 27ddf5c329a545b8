// What the panel saves into the preferences record as its tab goes away, and the kept copy of the
// record the pages hold: a role saved as the tab closes is in the record (and the next page shows
// it), and a release-channel pick reaches the kept copy, so the first record after a lost
// preferences file comes back with it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { until } from './harness.mjs';
import { requestJsonWith, runKeyOfPage } from './sealed-bodies.mjs';
import {
  homeWithProfile, invokeOn, keptBrowserSession, keptPageStorage, openSettingsHub, pastTheWizard,
} from './own-host.mjs';

let dirs;
before(() => {
  dirs = homeWithProfile();
});
after(() => dirs?.remove());

const storedRecord = async (running) => {
  const loaded = (await invokeOn(running, 'get_user_preferences')).value;
  return loaded.existsOnDisk ? loaded.preferences : null;
};

async function openPanel(browser, running) {
  const page = await browser.newPage();
  await page.goto(`${running.base}/optimizer.html`);
  await page.waitForSelector('.kivo-glass-panel[aria-busy="false"] .kivo-prompt-input');
  return page;
}

const roleNames = (record) => (record?.clientProfile?.customPersonas ?? []).map((role) => role.labelEn);

describe('preferences saved as a tab goes away', () => {
  it('keeps a role saved as the tab closes in the record, and the next page shows it', async () => {
    await keptBrowserSession(dirs, async (browser, running) => {
      await pastTheWizard(running);
      const page = await openPanel(browser, running);
      await page.click('.kivo-role-pill.is-add');
      await page.locator('.kivo-role-editor input').first().fill('Ledger');
      // The save is still on its way when the tab closes: its calls go on only after.
      const held = [];
      let holding = true;
      const runKey = await runKeyOfPage(page);
      await page.route('**/__kivo/invoke', (route) => (holding ? held.push(route) : route.continue().catch(() => {})));
      await page.click('.kivo-role-editor .kivo-primary-btn');
      // Other calls may be held too; the tab closes once the save itself is among them.
      await until(() => held.some((route) => requestJsonWith(runKey, route.request()).command === 'save_user_preferences'),
        'the save to be on its way');
      await page.close();
      holding = false;
      await Promise.all(held.map((route) => route.continue().catch(() => {})));
      await until(async () => roleNames(await storedRecord(running)).includes('Ledger'),
        async () => `the role in the record, it holds ${JSON.stringify(roleNames(await storedRecord(running)))}`);
    });
    await keptBrowserSession(dirs, async (browser, running) => {
      const page = await openPanel(browser, running);
      await page.waitForSelector('.kivo-role-pill[data-role^="custom_"]');
      assert.deepEqual(roleNames(await storedRecord(running)), ['Ledger'], 'the next page adopted the record with the role');
    });
  });

  it('puts a release-channel pick into the kept copy, which a first record after a lost file takes', async () => {
    await keptBrowserSession(dirs, async (browser, running) => {
      const { page } = await openSettingsHub(browser, running);
      await page.click('[data-testid="settings-tab-system"]');
      await page.click('[data-testid="update-channel-beta"]');
      await until(async () => (await storedRecord(running))?.releaseChannel === 'beta', 'the beta channel to be stored');
      await until(() => JSON.parse(keptPageStorage(dirs)?.local?.kivo_user_prefs_mirror_v1 ?? '{}').releaseChannel === 'beta',
        () => `the kept copy to hold the beta channel, it holds ${keptPageStorage(dirs)?.local?.kivo_user_prefs_mirror_v1}`);
    });
    rmSync(join(dirs.appConfig, 'user_preferences.json'));
    await keptBrowserSession(dirs, async (browser, running) => {
      await openPanel(browser, running);
      const record = await until(() => storedRecord(running), 'the first record to be stored');
      assert.equal(record.releaseChannel, 'beta');
    });
  });
});
