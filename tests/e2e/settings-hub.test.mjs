// The settings hub and the first-run onboarding in Chromium against the headless host: the wizard
// at a first launch and never again once finished, every hub tab in both locales, a changed
// shortcut, a sound preview heard by the simulated speaker, a word pack imported and removed, and
// the update channel.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, hostPost, invokeAs, launchBrowser, signIn, until, watchErrors, windowRecord } from './harness.mjs';
import { freshHome, importWordPack, invokeOn, simOn, startHost } from './own-host.mjs';

describe('first launch', () => {
  it('shows the onboarding; once finished, the next launch opens neither the panel nor the wizard', async () => {
    const dirs = freshHome();
    const browser = await launchBrowser();
    let running = await startHost(dirs);
    try {
      await signIn(browser, running);
      const page = await browser.newPage();
      const errors = watchErrors(page);
      await page.goto(`${running.base}/optimizer.html`);
      await page.waitForSelector('[data-testid="onboarding-wizard"]');
      // Setup opened the panel for the pending onboarding.
      await until(async () => windowRecord(await simOn(running, 'state'), 'optimizer')?.visible, 'the panel to open');

      await page.click('.kivo-onboarding-next-btn');
      await page.waitForSelector('[data-testid="onboarding-sound-step"]');
      await page.click('.kivo-onboarding-next-btn');
      await page.waitForSelector('[data-testid="onboarding-perch-step"]');
      await page.click('[data-testid="onboarding-finish"]');
      await page.waitForSelector('.kivo-prompt-input');
      const state = await until(async () => {
        const answer = await invokeOn(running, 'get_onboarding_state');
        return answer.value?.status === 'completed' ? answer.value : null;
      }, 'the stored onboarding status');
      assert.equal(state.completedVersion, '2.1.7');
      assert.deepEqual(errors, []);
      await page.close();
      await running.stop();

      running = await startHost(dirs);
      await signIn(browser, running);
      await new Promise((done) => setTimeout(done, 1200));
      assert.equal(windowRecord(await simOn(running, 'state'), 'optimizer')?.visible, false);
      const again = await browser.newPage();
      await again.goto(`${running.base}/optimizer.html`);
      await again.waitForSelector('.kivo-prompt-input');
      assert.equal(await again.$('[data-testid="onboarding-wizard"]'), null);
    } finally {
      await browser.close();
      await running.stop();
      dirs.remove();
    }
  });
});

describe('settings hub', () => {
  let browser;
  let page;
  let errors;

  before(async () => {
    const saved = await invokeAs('optimizer', 'save_user_preferences', {
      preferences: {
        schemaVersion: 2,
        onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 },
        clientProfile: { locale: 'zh-CN' },
      },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.setViewportSize({ width: 412, height: 720 });
    errors = watchErrors(page);
    await page.goto(`${host.base}/optimizer.html`);
    await page.waitForSelector('.kivo-prompt-input');
    await page.click('.kivo-settings-btn');
    await page.waitForSelector('[data-testid="settings-hub"]');
  });
  after(async () => {
    await browser?.close();
  });

  const cardsShown = () => page.$$eval('[data-testid^="settings-card-"]', (cards) => cards.map((c) => c.dataset.testid.slice(14)));

  it('shows the cards of every tab, in both locales', async () => {
    const expected = {
      all: ['sound', 'pet', 'magic', 'system'],
      sound: ['sound'],
      model: [],
      pet: ['pet'],
      system: ['magic', 'system'],
    };
    for (const locale of ['zh-CN', 'en']) {
      if (locale === 'en') {
        await page.click('.kivo-lang-toggle');
        await page.waitForSelector('.kivo-glass-panel[data-locale="en"]');
      }
      for (const [tab, cards] of Object.entries(expected)) {
        await page.click(`[data-testid="settings-tab-${tab}"]`);
        const shown = await cardsShown();
        for (const card of cards) assert.ok(shown.includes(card), `${locale} ${tab}: ${shown}`);
        assert.equal(Boolean(await page.$('.kivo-model-card')), tab === 'all' || tab === 'model', `${locale} ${tab}: model card`);
      }
      const pill = await page.textContent('[data-testid="settings-tab-sound"]');
      assert.equal(pill, locale === 'en' ? 'Sound' : '音效曲库');
    }
    assert.deepEqual(errors, []);
  });

  it('changes the panel shortcut through the native side', async () => {
    await page.click('[data-testid="settings-tab-system"]');
    const row = page.locator('.kivo-shortcut-row').filter({ hasText: /Global Shortcut|全局唤出快捷键/ }).first();
    await row.locator('input').fill('Alt+K');
    await row.locator('button').click();
    const status = await until(async () => {
      const answer = await invokeAs('optimizer', 'get_global_shortcut_status');
      return answer.value?.shortcut === 'Alt+K' ? answer : null;
    }, 'the new shortcut to be in force');
    assert.equal(status.value.registered, true);
    // The native side answers before the page has shown its reply: wait for the label.
    await row.locator('button', { hasText: /Saved|已生效/ }).waitFor({ timeout: 8000 });
  });

  it('plays the preview of a chosen tone on the simulated speaker and saves it', async () => {
    await page.click('[data-testid="settings-tab-sound"]');
    const before = (await hostPost('/__kivo/sim', { op: 'audio' })).value.plays;
    await page.click('[data-testid="tone-card-piano"]');
    await until(async () => (await hostPost('/__kivo/sim', { op: 'audio' })).value.plays > before, 'the preview notes');
    await page.waitForSelector('[data-testid="sfx-search"]');
    await page.fill('[data-testid="sfx-search"]', 'kn');
    assert.deepEqual(await page.$$eval('[data-testid="sfx-results"] [data-piece]', (rows) => rows.map((r) => r.dataset.piece)), ['canon_in_d']);
    await page.press('[data-testid="sfx-search"]', 'Enter');
    const saved = await until(async () => {
      const prefs = await invokeAs('optimizer', 'get_user_preferences');
      const audio = prefs.value?.preferences?.audio;
      return audio?.pianoPiece === 'canon_in_d' ? audio : null;
    }, 'the saved piece');
    assert.equal(saved.typingToneMode, 'piano');
  });

  it('imports a word pack, mounts it, and removes it', async () => {
    await importWordPack(page, {
      format: 'kivopack-v1',
      id: 'pack.e2e_lines',
      name: { 'zh-CN': '测试词包', en: 'Test Pack' },
      dialogue: [{ id: 'e2e.one', scenes: ['tap'], emotions: ['calm'], text: { 'zh-CN': '加油', en: 'Keep going' } }],
    }, 'e2e.kivopack.json');
    await page.waitForSelector('[data-testid="pack-feedback"]');
    assert.equal(await page.textContent('[data-testid="pack-feedback"]'), 'Imported "Test Pack" (1 lines)');
    await page.waitForSelector('[data-pack="pack.e2e_lines"][aria-pressed="true"]', { timeout: 8000 });
    const snapshot = await invokeAs('optimizer', 'read_companion_snapshot');
    assert.ok(JSON.stringify(snapshot.value).includes('pack.e2e_lines'));

    await page.locator('.kivo-pack-chip').filter({ has: page.locator('[data-pack="pack.e2e_lines"]') }).locator('.is-danger').click();
    await until(async () => !JSON.stringify((await invokeAs('optimizer', 'read_companion_snapshot')).value).includes('e2e.kivopack'), 'the pack file to go');
    await page.click('.kivo-pack-editor .kivo-sfx-pill');
  });

  it('switches the update channel', async () => {
    await page.click('[data-testid="settings-tab-system"]');
    await page.click('[data-testid="update-channel-beta"]');
    await until(async () => (await invokeAs('optimizer', 'get_app_update_config')).value?.channel === 'beta', 'the beta channel');
    assert.match(await page.textContent('[data-testid="settings-version-footer"]'), /Beta|抢先版/);
    assert.deepEqual(errors, []);
  });
});
