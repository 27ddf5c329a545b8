// Shared body of the key-survival tests: the vault holds a key, the preferences file is missing or
// unreadable, and loading the optimizer page must not cost the user that key.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, invokeAs, launchBrowser, watchErrors } from './harness.mjs';

export function describeKeySurvival(situation) {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  describe(`a stored API key with the preferences file ${situation}`, () => {
    it('survives the optimizer page loading and saving its first record', async () => {
      const page = await browser.newPage();
      const errors = watchErrors(page);
      const firstSave = page.waitForResponse((response) => {
        if (!response.url().endsWith('/__kivo/invoke')) return false;
        return JSON.parse(response.request().postData() ?? '{}').command === 'save_user_preferences';
      });
      await page.goto(`${host.base}/optimizer.html`);
      await page.waitForSelector('.kivo-prompt-input');
      await firstSave;

      const answer = await invokeAs('optimizer', 'get_user_preferences');
      assert.equal(answer.ok, true, JSON.stringify(answer));
      assert.equal(answer.value.existsOnDisk, true);
      assert.equal(answer.value.preferences.clientProfile.modelSettings.deepseekApiKey, 'sk-seeded-vault-key');
      // The panel holds the key too: no request for one.
      await page.waitForFunction(() => !document.querySelector('.kivo-key-bar'));
      const stored = await page.evaluate(() => Object.values({ ...localStorage }).join('\n'));
      assert.doesNotMatch(stored, /sk-seeded-vault-key/);
      assert.deepEqual(errors, []);
    });
  });
}
