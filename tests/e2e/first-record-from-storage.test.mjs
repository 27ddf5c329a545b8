// When user_preferences.json is lost (removed, or unreadable), the next start's first record is
// made from what the program kept of the pages' storage: the custom roles and the magic settings
// the user chose come back instead of the defaults.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { until } from './harness.mjs';
import { homeWithProfile, invokeOn, keptBrowserSession, keptPageStorage, pastTheWizard, simOn } from './own-host.mjs';

let dirs;
before(() => {
  dirs = homeWithProfile();
});
after(() => dirs?.remove());

const preferencesFile = () => join(dirs.appConfig, 'user_preferences.json');
const magicCard = '[data-testid="settings-card-magic"]';

async function openPanel(browser, running, shown = ' .kivo-prompt-input') {
  const page = await browser.newPage();
  await page.goto(`${running.base}/optimizer.html`);
  await page.waitForSelector(`.kivo-glass-panel[aria-busy="false"]${shown}`);
  return page;
}

const storedRecord = async (running) => {
  const loaded = (await invokeOn(running, 'get_user_preferences')).value;
  return loaded.existsOnDisk ? loaded.preferences : null;
};

// The roles and magic settings of the first record of a run whose preferences file was lost.
async function firstRecordAfterLoss(lose) {
  lose();
  return keptBrowserSession(dirs, async (browser, running) => {
    const page = await openPanel(browser, running, '');
    const record = await until(() => storedRecord(running), 'the first record to be stored');
    let shownRoles = [];
    await until(async () => {
      shownRoles = await page.$$eval('.kivo-role-pill[data-role^="custom_"]', (pills) => pills.map((pill) => pill.textContent.trim()));
      return shownRoles.length > 0;
    }, () => `the panel to show the custom roles, the record holds ${JSON.stringify(record.clientProfile?.customPersonas)}`);
    const shortcuts = (await simOn(running, 'state')).value.shortcuts;
    return { record, shortcuts, shownRoles };
  });
}

describe('the first record after the preferences file is lost', () => {
  it('takes the custom roles and the magic settings the pages kept', async () => {
    await keptBrowserSession(dirs, async (browser, running) => {
      await pastTheWizard(running);
      const page = await openPanel(browser, running);
      await page.click('.kivo-role-pill.is-add');
      await page.locator('.kivo-role-editor input').first().fill('Ledger');
      await page.click('.kivo-role-editor .kivo-primary-btn');
      await page.click('.kivo-settings-btn');
      await page.locator(`${magicCard} input[role="switch"]`).first().click();
      await page.locator(`${magicCard} input[type="range"]`).fill('20');
      await page.click(`${magicCard} .kivo-magic-choice:nth-of-type(2) .kivo-segmented-btn:nth-child(3)`);
      await until(async () => {
        const magic = (await storedRecord(running))?.magicOptimize;
        return magic?.enabled === false && magic.idleThresholdSecs === 20 && magic.triageMode === 'off';
      }, 'the magic settings to be stored');
      // What the pages hold reaches the program's kept copy.
      await until(() => {
        const local = keptPageStorage(dirs)?.local ?? {};
        const mirror = JSON.parse(local.kivo_user_prefs_mirror_v1 ?? '{}');
        return mirror.magicOptimize?.triageMode === 'off' && (local.kivo_custom_personas_v2 ?? '').includes('Ledger');
      }, 'the pages\' storage to be kept');
    });

    for (const [how, lose] of [
      ['removed', () => rmSync(preferencesFile())],
      ['corrupt', () => writeFileSync(preferencesFile(), '{"schemaVersion": 2, "audio": ')],
    ]) {
      const { record, shortcuts, shownRoles } = await firstRecordAfterLoss(lose);
      const roles = (record.clientProfile?.customPersonas ?? []).map((role) => role.labelEn);
      assert.deepEqual(roles, ['Ledger'], how);
      // The outcome of the first-run wizard is kept too, so the panel opens on its roles.
      assert.equal(record.onboarding.status, 'completed', how);
      assert.deepEqual(shownRoles, ['Ledger'], how);
      assert.deepEqual(
        [record.magicOptimize.enabled, record.magicOptimize.idleThresholdSecs, record.magicOptimize.triageMode],
        [false, 20, 'off'], how);
      // The switched-off shortcut is not registered once the first record is stored.
      assert.ok(!shortcuts.some((shortcut) => /^alt\+e$/i.test(shortcut)), `${how}: ${JSON.stringify(shortcuts)}`);
    }
  });
});
