// Two optimizer pages open at once (two tabs) edit the same stored settings: a model setting chosen
// in one stays chosen when the other only moves the volume or switches the language, in memory
// and on disk, and the other page shows it without a reload.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, signIn, until } from './harness.mjs';
import { invokeOn, onboardedHome, openSettingsHub, startHost } from './own-host.mjs';

const BASE_URL = 'https://llm.example.test/v1';

const modeTab = (page, index) => page.locator('.kivo-model-card .kivo-segmented-btn').nth(index);
const selectedMode = (page) => page.locator('.kivo-model-card .kivo-segmented-btn.is-active').textContent();
// In the custom mode the fields are: model name, base URL, key.
const baseUrlField = (page) => page.locator('.kivo-model-card .kivo-text-field').nth(1);

describe('two panel pages', () => {
  it('never revert each other\'s model settings', async () => {
    const dirs = onboardedHome({ locale: 'zh-CN', modelSettings: { providerMode: 'deepseek' } });
    const browser = await launchBrowser();
    const running = await startHost(dirs);
    const stored = async () => (await invokeOn(running, 'get_user_preferences')).value.preferences;
    const onDisk = () => JSON.parse(readFileSync(join(dirs.appConfig, 'user_preferences.json'), 'utf8'));
    try {
      await signIn(browser, running);
      const a = await openSettingsHub(browser, running);
      const b = await openSettingsHub(browser, running);
      const hostedLabel = await selectedMode(b.page);

      // Page A: the custom endpoint and its base URL.
      await modeTab(a.page, 1).click();
      await baseUrlField(a.page).fill(BASE_URL);
      await until(async () => {
        const model = (await stored()).clientProfile?.modelSettings;
        return model?.providerMode === 'custom' && model.customBaseUrl === BASE_URL;
      }, 'the custom endpoint to be stored');
      const customLabel = await selectedMode(a.page);
      assert.notEqual(customLabel, hostedLabel);

      // Page B follows without a reload.
      await until(async () => (await selectedMode(b.page)) === customLabel, 'page B to show the custom endpoint');
      await until(async () => (await baseUrlField(b.page).inputValue()) === BASE_URL, 'page B to show the base URL');

      // Page B only moves the volume, then switches the language.
      await b.page.locator('.kivo-sfx-volume input[type="range"]').first().fill('30');
      await until(async () => Math.abs((await stored()).audio.interactionVolume - 0.3) < 0.001, 'the volume to be stored');
      await b.page.click('.kivo-lang-toggle');
      await until(async () => (await stored()).clientProfile?.locale === 'en', 'the language to be stored');

      for (const [where, record] of [['memory', await stored()], ['disk', onDisk()]]) {
        const model = record.clientProfile.modelSettings;
        assert.equal(model.providerMode, 'custom', `${where}: ${JSON.stringify(model)}`);
        assert.equal(model.customBaseUrl, BASE_URL, where);
        assert.equal(record.clientProfile.locale, 'en', where);
      }
      assert.equal(await baseUrlField(a.page).inputValue(), BASE_URL);
      assert.deepEqual(a.errors, []);
      assert.deepEqual(b.errors, []);
    } finally {
      await browser.close();
      await running.stop();
      dirs.remove();
    }
  });
});
