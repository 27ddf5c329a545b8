// What the user types into the panel is kept: a prompt set aside when the panel opens stays
// offered through later openings and visits to the settings hub, and an API key typed into the
// main view's key field is stored whole and is still there after the program restarts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { answered, host, invokeAs, launchBrowser, savePreferences, signIn, until, watchErrors } from './harness.mjs';
import { invokeOn, onboardedHome, startHost } from './own-host.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const HOSTED_KEY = { providerMode: 'deepseek', deepseekApiKey: 'sk-e2e', customBaseUrl: '', customModelName: '', customApiKey: '' };
const restoreButton = (page) => page.locator('button.kivo-chip-btn', { hasText: 'Restore Draft' });
const promptFocused = (page) => page.evaluate(() => document.activeElement?.classList.contains('kivo-prompt-input'));

describe('an uncopied draft', () => {
  it('stays offered through a second opening and a visit to the hub, until restored', async (t) => {
    await savePreferences({ clientProfile: { locale: 'en', modelSettings: HOSTED_KEY } });
    const page = await browser.newPage();
    const errors = watchErrors(page);
    await page.goto(`${host.base}/optimizer.html`);
    await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');

    // Opened as every real opening is: the native toggle, which tells the page.
    const reopen = async () => {
      await invokeAs('optimizer', 'dismiss_optimizer_and_restore_focus');
      await page.evaluate(() => document.activeElement?.blur());
      const answer = await invokeAs('pet', 'toggle_optimizer_window', { forceOpen: true });
      if (!answered(t, answer)) return false;
      assert.equal(answer.value.visible, true);
      // The opening focuses the prompt once it has decided what to clear.
      await until(() => promptFocused(page), 'the opening to focus the prompt');
      return true;
    };

    if (!(await reopen())) return;
    await page.fill('.kivo-prompt-input', 'a rough idea worth keeping');
    await reopen();
    assert.equal(await page.inputValue('.kivo-prompt-input'), '');
    await restoreButton(page).waitFor();
    await reopen();
    assert.equal(await page.inputValue('.kivo-prompt-input'), '');
    assert.equal(await restoreButton(page).count(), 1, 'the second opening still offers the draft');

    await page.click('.kivo-settings-btn');
    await page.waitForSelector('[data-testid="settings-hub"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.kivo-prompt-input');
    assert.equal(await restoreButton(page).count(), 1, 'leaving the hub still offers the draft');
    await restoreButton(page).click();
    assert.equal(await page.inputValue('.kivo-prompt-input'), 'a rough idea worth keeping');

    // Typed, then straight into the hub and back: the hub's own hint promises it back.
    await page.fill('.kivo-prompt-input', 'typed just before the gear');
    await page.click('.kivo-settings-btn');
    await page.waitForSelector('[data-testid="settings-hub"]');
    await page.click('.kivo-panel-title-wrap button'); // the back arrow
    await page.waitForSelector('.kivo-prompt-input');
    await restoreButton(page).click();
    assert.equal(await page.inputValue('.kivo-prompt-input'), 'typed just before the gear');
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('the key field of the main view', () => {
  it('stays while the key is typed, and stores the whole key across a restart', async () => {
    const dirs = onboardedHome({ locale: 'en', modelSettings: { providerMode: 'deepseek' } });
    const key = 'sk-typed-one-key-at-a-time';
    let running = await startHost(dirs);
    try {
      await signIn(browser, running);
      let page = await browser.newPage();
      const errors = watchErrors(page);
      await page.goto(`${running.base}/optimizer.html`);
      await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');
      await page.fill('.kivo-prompt-input', 'make this prompt better');
      await page.click('.kivo-generate-btn');
      await page.waitForFunction(() => document.activeElement?.matches('.kivo-key-bar input'));

      await page.keyboard.type(key, { delay: 20 });
      assert.equal(await page.evaluate(() => document.activeElement?.matches('.kivo-key-bar input')), true,
        'the key field keeps the focus while it is typed into');
      assert.equal(await page.inputValue('.kivo-key-bar input'), key);
      const stored = async (on) => (await invokeOn(on, 'get_user_preferences')).value.preferences.clientProfile.modelSettings;
      await until(async () => (await stored(running)).deepseekApiKey === key, async () => 'the whole key to be stored');

      // Done typing: the bar goes, the key stays.
      await page.click('.kivo-prompt-input');
      await page.waitForSelector('.kivo-key-bar', { state: 'detached' });
      assert.deepEqual(errors, []);
      await page.close();

      await running.stop();
      running = await startHost(dirs);
      assert.equal((await stored(running)).deepseekApiKey, key);
      await signIn(browser, running);
      page = await browser.newPage();
      await page.goto(`${running.base}/optimizer.html`);
      await page.waitForSelector('.kivo-glass-panel[aria-busy="false"]');
      assert.equal(await page.locator('.kivo-key-bar').count(), 0);
      await page.close();
    } finally {
      await running.stop();
      dirs.remove();
    }
  });
});
