// The agent bridge against a page of another local server in the same Chromium: the image tag and
// the fetch such a page can send reach the bridge (another port of 127.0.0.1 is the same site) but
// never the pet, while a coding agent's plain request does.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, chownSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, signIn, within } from './harness.mjs';
import { freshHome, invokeOn, startHost } from './own-host.mjs';

let browser;
let dirs;
let running;
let bridgePort;
let other;

import { freePort } from './own-host.mjs';

before(async () => {
  bridgePort = await freePort();
  dirs = freshHome();
  running = await startHost(dirs, { env: { KIVO_AGENT_BRIDGE_PORT: String(bridgePort) } });
  browser = await launchBrowser();
  await signIn(browser, running);
  // Another local server's page: an image and a fetch aimed at the bridge.
  const hostile = `<!doctype html><title>other</title>
    <img src="http://127.0.0.1:${bridgePort}/agent-event?status=error&message=pwned-by-image">
    <script>
      fetch('http://127.0.0.1:${bridgePort}/agent-event', { method: 'POST', mode: 'no-cors',
        body: JSON.stringify({ status: 'error', message: 'pwned-by-fetch' }) })
        .catch(() => {}).finally(() => { document.title = 'sent'; });
    </script>`;
  other = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(hostile);
  });
  await new Promise((ready) => other.listen(0, '127.0.0.1', ready));
});

after(async () => {
  await browser?.close();
  await running?.stop();
  await new Promise((done) => (other ? other.close(done) : done()));
  dirs?.remove();
});

describe('the agent bridge and web pages', () => {
  it('shows what curl reports and nothing a page of another local server sends', async () => {
    const pet = await browser.newPage();
    await pet.goto(`${running.base}/pet.html`);
    await pet.evaluate(async () => {
      window.__agent = [];
      await window.__KIVO_INTERNALS__.listen('kivo://agent-status', (event) => window.__agent.push(event.payload));
    });

    const page = await browser.newPage();
    const bridgeAnswers = [];
    page.on('response', (response) => {
      if (response.url().includes(`:${bridgePort}/`)) bridgeAnswers.push(response.status());
    });
    await page.goto(`http://127.0.0.1:${other.address().port}/`);
    await page.waitForFunction(() => document.title === 'sent');
    await page.waitForLoadState('load');
    // The image's request reached the bridge and was refused.
    assert.deepEqual(bridgeAnswers.slice(0, 1), [403]);

    // A coding agent's report, as curl sends it.
    const reply = await fetch(`http://127.0.0.1:${bridgePort}/agent-event`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ status: 'done', agent: 'Claude', message: 'tests pass' }),
    });
    assert.equal(reply.status, 200);
    const heard = await pet.waitForFunction(() => window.__agent.length > 0 && window.__agent, null, { timeout: 8000 });
    assert.deepEqual(await heard.jsonValue(), [{ status: 'done', agent: 'Claude', message: 'tests pass' }]);
  });
});

/** POSTs `body` to the bridge over the Unix socket at `socketPath`, as curl --unix-socket does. */
function postOverSocket(socketPath, body) {
  return within(new Promise((resolve, reject) => {
    const sent = request({ socketPath, path: '/agent-event', method: 'POST', headers: { 'Content-Type': 'application/json' } }, (answer) => {
      let text = '';
      answer.on('data', (chunk) => { text += chunk; });
      answer.on('end', () => resolve({ status: answer.statusCode, body: text }));
    });
    sent.on('error', reject);
    sent.end(JSON.stringify(body));
  }), `an answer to the POST over ${socketPath}`);
}

// Another local user took the well-known socket path first: the bridge serves a private socket in
// the user's runtime directory, and the panel says so, in both locales, where the bridge is set up.
describe('a socket path held by another user', { skip: process.getuid?.() !== 0 && 'needs root to give the path to another user' }, () => {
  let host;
  let hostDirs;
  let runtime;
  let squatted;
  let squatBrowser;

  before(async () => {
    runtime = mkdtempSync(join(tmpdir(), 'kivo-e2e-runtime-'));
    chmodSync(runtime, 0o700);
    squatted = join(mkdtempSync(join(tmpdir(), 'kivo-e2e-squat-')), 'bridge.sock');
    writeFileSync(squatted, '');
    chownSync(squatted, 65534, 65534);
    hostDirs = freshHome();
    host = await startHost(hostDirs, {
      env: { KIVO_AGENT_BRIDGE_PORT: String(await freePort()), KIVO_AGENT_BRIDGE_SOCKET: squatted, XDG_RUNTIME_DIR: runtime },
    });
    const saved = await invokeOn(host, 'save_user_preferences', {
      preferences: { schemaVersion: 2, onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 } },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    squatBrowser = await launchBrowser();
    await signIn(squatBrowser, host);
  });

  after(async () => {
    await squatBrowser?.close();
    await host?.stop();
    hostDirs?.remove();
    rmSync(runtime, { recursive: true, force: true });
    rmSync(join(squatted, '..'), { recursive: true, force: true });
  });

  it('serves the private socket and tells the user in the bridge settings', async () => {
    const privateSocket = join(runtime, 'kivo-agent-bridge.sock');
    const status = await invokeOn(host, 'agent_bridge_status');
    assert.equal(status.value?.wellKnownSocketTaken, true, JSON.stringify(status));
    assert.equal(status.value.socketPath, privateSocket);

    const pet = await squatBrowser.newPage();
    await pet.goto(`${host.base}/pet.html`);
    await pet.evaluate(async () => {
      window.__agent = [];
      await window.__KIVO_INTERNALS__.listen('kivo://agent-status', (event) => window.__agent.push(event.payload));
    });
    const reply = await postOverSocket(privateSocket, { status: 'done', agent: 'Claude', message: 'via the private socket' });
    assert.equal(reply.status, 200);
    assert.equal(reply.body, '{"ok":true,"delivered":true}');
    const heard = await pet.waitForFunction(() => window.__agent.length > 0 && window.__agent, null, { timeout: 8000 });
    assert.deepEqual(await heard.jsonValue(), [{ status: 'done', agent: 'Claude', message: 'via the private socket' }]);

    const page = await squatBrowser.newPage();
    await page.setViewportSize({ width: 412, height: 720 });
    await page.goto(`${host.base}/optimizer.html`);
    await page.waitForSelector('.kivo-prompt-input');
    await page.click('.kivo-settings-btn');
    await page.click('[data-testid="settings-tab-system"]');
    const zh = await page.textContent('[data-testid="agent-bridge-socket-notice"]');
    for (const part of ['另一位用户', squatted, privateSocket]) assert.ok(zh.includes(part), zh);
    await page.click('.kivo-lang-toggle');
    await page.waitForFunction(() => document.querySelector('[data-testid="agent-bridge-socket-notice"]')?.textContent.includes('Another user'));
    const en = await page.textContent('[data-testid="agent-bridge-socket-notice"]');
    for (const part of [squatted, privateSocket, '--notify']) assert.ok(en.includes(part), en);
  });
});
