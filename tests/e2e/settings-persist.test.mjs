// Settings changed through different paths in the hub stay changed across a restart: the update
// channel and the perch switch (each saved by a native command of its own), then the language and
// the volume (saved by the panel from the copy it loaded before them).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, signIn, until } from './harness.mjs';
import { invokeOn, onboardedHome, openSettingsHub, startHost } from './own-host.mjs';

const stored = async (running) => (await invokeOn(running, 'get_user_preferences')).value.preferences;


describe('settings saved through different paths', () => {
  it('keeps Beta and perching off after the language and the volume change and a restart', async () => {
    const dirs = onboardedHome({ locale: 'zh-CN' });
    const browser = await launchBrowser();
    let running = await startHost(dirs);
    try {
      await signIn(browser, running);
      let { page, errors } = await openSettingsHub(browser, running);

      await page.click('[data-testid="update-channel-beta"]');
      await until(async () => (await stored(running)).releaseChannel === 'beta', 'the beta channel to be stored');
      const perchSwitch = page.locator('[data-testid="perch-switch"]');
      await perchSwitch.waitFor();
      assert.equal(await perchSwitch.isChecked(), true);
      await perchSwitch.click();
      await until(async () => (await stored(running)).autoPerchEnabled === false, 'perching off to be stored');

      await page.click('.kivo-lang-toggle');
      await until(async () => (await stored(running)).clientProfile?.locale === 'en', 'the language to be stored');
      await page.click('[data-testid="settings-tab-sound"]');
      await page.locator('.kivo-sfx-volume input[type="range"]').first().fill('30');
      const before = await until(async () => {
        const prefs = await stored(running);
        return Math.abs(prefs.audio.interactionVolume - 0.3) < 0.001 ? prefs : null;
      }, 'the volume to be stored');
      assert.equal(before.releaseChannel, 'beta');
      assert.equal(before.autoPerchEnabled, false);
      assert.deepEqual(errors, []);
      await page.close();

      await running.stop();
      running = await startHost(dirs);
      const after = await stored(running);
      assert.equal(after.releaseChannel, 'beta');
      assert.equal(after.autoPerchEnabled, false);
      assert.equal(after.clientProfile.locale, 'en');
      assert.ok(Math.abs(after.audio.interactionVolume - 0.3) < 0.001, String(after.audio.interactionVolume));

      // The hub shows them as stored.
      await signIn(browser, running);
      ({ page, errors } = await openSettingsHub(browser, running));
      await page.click('[data-testid="settings-tab-system"]');
      await page.waitForSelector('[data-testid="update-channel-beta"].is-active');
      await until(async () => (await page.locator('[data-testid="perch-switch"]').isChecked()) === false, 'the switch to show off');
      await page.waitForSelector('.kivo-glass-panel[data-locale="en"]');
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await running.stop();
      dirs.remove();
    }
  });
});
