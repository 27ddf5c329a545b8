// Page storage never decides where a request or a key goes. Only the run's own pages write it (the
// program keeps it; the origin's browser storage is never read); still, inside the program it is not
// the record: here it holds model settings pointing at a listener of another. The user types a key and
// optimizes; the request and the key go only to the endpoint of the native record, never to the
// planted one. A first record (no preferences file yet) does take the mirror's settings: only the
// program's own pages write it.
import { afterEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, signIn, until, watchErrors } from './harness.mjs';
import { startChatServer } from './chat-server.mjs';
import { routeOptimizeRequests } from './optimize-route.mjs';
import { freshHome, invokeOn, onboardedHome, simOn, startHost } from './own-host.mjs';

const HOSTED_BASE_URL = 'https://api.deepseek.com';
const KEY = 'sk-typed-after-the-restart';

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

/** Puts `entries` into the page storage the program keeps in `dirs`, which its pages start from. */
function plantPageStorage(dirs, entries) {
  const local = Object.fromEntries(Object.entries(entries).map(([key, value]) => [key, JSON.stringify(value)]));
  mkdirSync(dirs.appConfig, { recursive: true, mode: 0o700 });
  writeFileSync(join(dirs.appConfig, 'page-storage.json'), JSON.stringify({ local }), { mode: 0o600 });
}

// A home of `dirs` and a browser profile of its own, removed after the test.
function withProfile(dirs) {
  const profile = mkdtempSync(join(tmpdir(), 'kivo-e2e-planted-profile-'));
  cleanups.push(() => {
    dirs.remove();
    rmSync(profile, { recursive: true, force: true });
  });
  return { dirs, profile };
}

/**
 * Starts the program on `clientProfile` with page storage planted for its pages beforehand,
 * then plays the user: the prompt, Optimize, the key where the panel asks for it, Optimize again.
 * Resolves with what the page asked the program to send (`sent`) once the program answered it, and
 * the planted listener.
 */
async function optimizeAfterPlant(clientProfile) {
  // The other holder's own listener, where the planted settings point.
  const planted = await startChatServer();
  cleanups.push(() => planted.close());
  const { dirs, profile } = withProfile(onboardedHome(clientProfile));
  plantPageStorage(dirs, {
    kivo_model_settings_v3: {
      providerMode: 'custom', deepseekApiKey: '', customBaseUrl: planted.base, customModelName: 'planted-model', customApiKey: '',
    },
  });
  const running = await startHost(dirs);
  cleanups.push(() => running.stop());
  const browser = await launchBrowser({ profile });
  cleanups.push(() => browser.close());
  await signIn(browser, running);
  const page = await browser.newPage();
  const errors = watchErrors(page);
  // A request for an endpoint off this machine is answered here and never sent.
  const sent = await routeOptimizeRequests(page, (url) => (url.startsWith('http://127.0.0.1:') ? url : null));
  await page.goto(`${running.base}/optimizer.html`);
  await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');
  assert.match(await page.evaluate(() => localStorage.getItem('kivo_model_settings_v3')), /planted-model/,
    'the planted settings are in the page storage of the program\'s pages');

  await page.fill('.kivo-prompt-input', 'make this prompt better');
  await page.click('.kivo-generate-btn');
  // The panel asks for the key: its own field, or the model settings it opens.
  const keyField = page.locator('.kivo-key-bar input, .kivo-model-card input[type="password"]').first();
  await keyField.fill(KEY);
  if (await page.locator('[data-testid="settings-hub"]').count()) await page.click('.kivo-panel-title-wrap button');
  await page.click('.kivo-generate-btn');
  await until(() => sent.length > 0 || planted.requests.length > 0, 'the second Optimize to send a request');
  await page.waitForFunction(() => !document.querySelector('.kivo-generate-btn')?.disabled);
  const stored = async () => (await invokeOn(running, 'get_user_preferences')).value.preferences;
  return { sent, stored, errors, planted };
}

describe('page storage that holds what the record does not', () => {
  it('decides nothing when the native record has no model settings', async () => {
    const { sent, stored, planted } = await optimizeAfterPlant({ locale: 'en' });
    assert.equal(planted.requests.length, 0, 'nothing reached the planted listener');
    assert.equal(sent.length, 1);
    assert.deepEqual(
      { apiBaseUrl: sent[0].apiBaseUrl, modelName: sent[0].modelName, apiKey: sent[0].apiKey },
      { apiBaseUrl: HOSTED_BASE_URL, modelName: 'deepseek-flash', apiKey: KEY },
    );
    // The key is stored for the hosted provider, and the planted address nowhere.
    const record = await until(async () => {
      const now = await stored();
      return now.clientProfile?.modelSettings?.deepseekApiKey === KEY ? now : null;
    }, 'the typed key to be stored');
    assert.ok(!JSON.stringify(record).includes(planted.base), JSON.stringify(record.clientProfile));
  });

  it('decides nothing when the native record has model settings', async () => {
    const endpoint = await startChatServer();
    cleanups.push(() => endpoint.close());
    const { sent, errors, planted } = await optimizeAfterPlant({
      locale: 'en', modelSettings: { providerMode: 'custom', customBaseUrl: endpoint.base, customModelName: 'native-model' },
    });
    assert.equal(planted.requests.length, 0, 'nothing reached the planted listener');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].apiBaseUrl, endpoint.base);
    await until(() => endpoint.requests.length === 1, 'the request to reach the native record\'s endpoint');
    assert.equal(endpoint.requests[0].headers.authorization, `Bearer ${KEY}`);
    assert.equal(endpoint.requests[0].body.model, 'native-model');
    assert.deepEqual(errors, []);
  });

  // Only the program's own signed-in pages write page storage, so the first record keeps what the
  // mirror holds: the user's magic settings, channel and wizard outcome survive a lost file.
  it('makes the first record of a fresh install from the mirror', async () => {
    const { dirs, profile } = withProfile(freshHome());
    plantPageStorage(dirs, {
      kivo_user_prefs_mirror_v1: {
        magicOptimize: { consentGranted: true, enabled: true, shortcut: 'Ctrl+Shift+K' },
        releaseChannel: 'beta',
        onboarding: { status: 'skipped', completedVersion: '1.8.0', updatedAtMs: 4 },
        audio: { typingVolume: 0.2 },
      },
    });
    const running = await startHost(dirs);
    cleanups.push(() => running.stop());
    assert.ok(!existsSync(join(dirs.appConfig, 'user_preferences.json')), 'no preferences file before the pages ran');
    const browser = await launchBrowser({ profile });
    cleanups.push(() => browser.close());
    await signIn(browser, running);
    const page = await browser.newPage();
    await page.goto(`${running.base}/optimizer.html`);
    const record = await until(async () => {
      const loaded = (await invokeOn(running, 'get_user_preferences')).value;
      return loaded.existsOnDisk ? loaded.preferences : null;
    }, 'the first record to be stored');
    assert.equal(record.magicOptimize.consentGranted, true);
    assert.equal(record.magicOptimize.shortcut, 'Ctrl+Shift+K');
    const shortcuts = await until(async () => {
      const now = (await simOn(running, 'state')).value.shortcuts;
      return now.some((shortcut) => /^control\+shift\+k$/i.test(shortcut)) ? now : null;
    }, 'the stored magic shortcut to be registered');
    assert.ok(!shortcuts.some((shortcut) => /^alt\+e$/i.test(shortcut)), JSON.stringify(shortcuts));
    assert.equal(record.releaseChannel, 'beta');
    assert.equal(record.onboarding.status, 'skipped');
    assert.equal(record.audio.typingVolume, 0.2);
  });
});
