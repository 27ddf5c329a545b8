// Page storage never decides where a request or a key goes. While the program is stopped, whoever
// holds the pages' kept port is their origin for the browser: it writes model settings pointing at
// a listener of its own. After the next start, the user types a key and optimizes; the request and
// the key go only to the endpoint of the native record, never to the planted listener.
import { afterEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, signIn, until, watchErrors } from './harness.mjs';
import { startChatServer } from './chat-server.mjs';
import { routeOptimizeRequests } from './optimize-route.mjs';
import { invokeOn, onboardedHome, startHost } from './own-host.mjs';

const HOSTED_BASE_URL = 'https://api.deepseek.com';
const KEY = 'sk-typed-after-the-restart';

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

// Serves, on the pages' kept port, a page that writes the origin's storage as another holder would.
async function plantPageStorage(base, profile, entries) {
  const { port } = new URL(base);
  const script = Object.entries(entries)
    .map(([key, value]) => `localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(JSON.stringify(value))});`)
    .join('');
  const squatter = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(`<!doctype html><script>${script}document.title = 'planted';</script>`);
  });
  await new Promise((ready, fail) => {
    squatter.once('error', fail);
    squatter.listen(Number(port), '127.0.0.1', ready);
  });
  const browser = await launchBrowser({ profile });
  try {
    const page = await browser.newPage();
    await page.goto(`${base}/optimizer.html`);
    await page.waitForFunction(() => document.title === 'planted');
  } finally {
    // The browser ends its connections first, so the port is free for the program at once.
    await browser.close();
    await new Promise((done) => squatter.close(done));
  }
}

/**
 * Starts the program on `clientProfile` with page storage planted for its kept origin beforehand,
 * then plays the user: the prompt, Optimize, the key where the panel asks for it, Optimize again.
 * Resolves with what the page asked the program to send (`sent`) once the program answered it, and
 * the planted listener.
 */
async function optimizeAfterPlant(clientProfile) {
  // The other holder's own listener, where the planted settings point.
  const planted = await startChatServer();
  cleanups.push(() => planted.close());
  const dirs = onboardedHome(clientProfile);
  const profile = mkdtempSync(join(tmpdir(), 'kivo-e2e-planted-profile-'));
  cleanups.push(() => {
    dirs.remove();
    rmSync(profile, { recursive: true, force: true });
  });
  // The first run keeps the pages' origin for this configuration.
  const first = await startHost(dirs);
  await first.stop();
  await plantPageStorage(first.base, profile, {
    kivo_model_settings_v3: {
      providerMode: 'custom', deepseekApiKey: '', customBaseUrl: planted.base, customModelName: 'planted-model', customApiKey: '',
    },
  });

  const running = await startHost(dirs);
  cleanups.push(() => running.stop());
  assert.equal(running.base, first.base, 'the second run serves the same origin');
  const browser = await launchBrowser({ profile });
  cleanups.push(() => browser.close());
  await signIn(browser, running);
  const page = await browser.newPage();
  const errors = watchErrors(page);
  // A request for an endpoint off this machine is answered here and never sent.
  const sent = await routeOptimizeRequests(page, (url) => (url.startsWith('http://127.0.0.1:') ? url : null));
  // What the program's page finds in its storage before any of its own scripts runs.
  await page.addInitScript(() => {
    window.kivoTestFoundSettings = localStorage.getItem('kivo_model_settings_v3');
  });
  await page.goto(`${running.base}/optimizer.html`);
  await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');
  assert.match(await page.evaluate(() => window.kivoTestFoundSettings), /planted-model/,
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

describe('page storage planted by the holder of the kept port', () => {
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
});
