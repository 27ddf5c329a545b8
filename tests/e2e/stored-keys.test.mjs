// A stored API key survives the optimizer page's first start: with the key in the vault and the
// preferences file missing or unreadable, loading the page saves a first record, and that save
// must leave the key where it is.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, signIn } from './harness.mjs';
import { requestJson } from './sealed-bodies.mjs';
import { freshHome, invokeOn, startHost } from './own-host.mjs';

// The vault's masking, so the test plants a vault the way the program writes one.
const MASK = 'Qorvex.Hibiscus.Drumline.Obsidyan.r9.Fjordwatch7';
function seal(key) {
  return [...Buffer.from(key, 'utf8')].map((byte, i) => {
    const r = (((i & 0x1f) << 3) | ((i >> 5) & 7)) & 0xff;
    const m = (r + 31 * MASK.charCodeAt(i % 48)) & 0xff;
    return (byte ^ 0xa7 ^ m).toString(16).padStart(2, '0');
  }).join('');
}

const KEY = 'sk-e2e-stored-key';
let browser;
after(async () => {
  await browser?.close();
});

describe('a stored API key on the first page load', () => {
  for (const [name, prefsText] of [['missing', null], ['corrupt', '{"schemaVersion": 2, "audio": ']]) {
    it(`survives when the preferences file is ${name}`, async () => {
      const dirs = freshHome();
      mkdirSync(dirs.appConfig, { recursive: true });
      const vaultPath = join(dirs.appConfig, 'credentials.vault.json');
      const prefsPath = join(dirs.appConfig, 'user_preferences.json');
      const vault = JSON.stringify({ version: 2, deepseekHex: seal(KEY), customHex: '' }, null, 2);
      writeFileSync(vaultPath, vault, { mode: 0o600 });
      if (prefsText !== null) writeFileSync(prefsPath, prefsText);

      const running = await startHost(dirs);
      try {
        browser ??= await launchBrowser();
        await signIn(browser, running);
        const page = await browser.newPage();
        const firstSave = page.waitForRequest(async (request) => request.url().endsWith('/__kivo/invoke')
          && (await requestJson(page, request)).command === 'save_user_preferences');
        await page.goto(`${running.base}/optimizer.html`);
        await (await firstSave).response();
        await page.close();

        // The page's first record is on disk now, without the key, and the vault still holds it.
        assert.ok(existsSync(prefsPath));
        assert.ok(!readFileSync(prefsPath, 'utf8').includes(KEY));
        assert.equal(JSON.parse(readFileSync(vaultPath, 'utf8')).deepseekHex, seal(KEY));
        const answer = await invokeOn(running, 'get_user_preferences');
        assert.equal(answer.ok, true);
        assert.equal(answer.value.preferences.clientProfile.modelSettings.deepseekApiKey, KEY);
      } finally {
        await running.stop();
        dirs.remove();
      }
    });
  }
});
