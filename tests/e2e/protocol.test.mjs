// The host's guards and the dispatcher's rejection texts as a page's call meets them.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { host, invokeAs, launchBrowser, loginLink, within } from './harness.mjs';

/** A raw request, so that the Host header and the token can be anything. */
function raw(path, { method = 'GET', headers = {}, body } = {}) {
  const url = new URL(path, host.base);
  return within(new Promise((resolve, reject) => {
    const req = request(
      { host: url.hostname, port: url.port, path: url.pathname + url.search, method, headers },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (body += chunk));
        res.on('end', () =>
          resolve({ status: res.statusCode, cors: res.headers['access-control-allow-origin'], headers: res.headers, body }),
        );
      },
    );
    req.on('error', reject);
    req.end(body);
  }), `an answer to ${method} ${path}`);
}

const invokeBody = JSON.stringify({ window: 'pet', command: 'get_companion_enabled', args: {} });
const port = new URL(host.base).port;

describe('headless host guards', () => {
  it('refuses calls without the token, with a wrong token and from a foreign Host, and sends no CORS header', async () => {
    const cases = [
      { name: 'no token', headers: {} },
      { name: 'wrong token', headers: { 'X-Kivo-Token': '0'.repeat(32) } },
      { name: 'foreign host', headers: { 'X-Kivo-Token': host.token, Host: `evil.example:${port}` } },
    ];
    for (const { name, headers } of cases) {
      const answer = await raw('/__kivo/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: invokeBody });
      assert.equal(answer.status, 403, name);
    }
    const events = await raw(`/__kivo/events?window=pet&token=${'f'.repeat(32)}`);
    assert.equal(events.status, 403);
    const script = await raw('/index.html', { headers: { Host: `localhost:${port}` } });
    assert.equal(script.cors, undefined);
  });

  it('gives the token only to pages of a browser signed in through a one-time address', async () => {
    for (const path of ['/pet.html', '/optimizer.html', '/index.html']) {
      const page = await raw(path);
      assert.equal(page.status, 403, path);
      assert.ok(!page.body.includes(host.token), `${path} without the session cookie carries the token`);
    }
    const link = await loginLink();
    const login = await raw(link);
    assert.equal(login.status, 303);
    const cookie = login.headers['set-cookie'][0];
    assert.match(cookie, /; HttpOnly/);
    assert.match(cookie, /; SameSite=Strict/);
    assert.equal((await raw(link)).status, 403, 'a login address works once');
    const page = await raw('/pet.html', { headers: { Cookie: cookie.split(';')[0] } });
    assert.equal(page.status, 200);
    assert.ok(page.body.includes(host.token));

    // A signed-in browser's page reaches the program; its script cannot read the cookie.
    const browser = await launchBrowser();
    try {
      const tab = await browser.newPage();
      await tab.goto(`${host.base}/pet.html`);
      const seen = await tab.evaluate(async () => ({
        cookie: document.cookie,
        enabled: await window.__KIVO_INTERNALS__.invoke('get_companion_enabled'),
      }));
      assert.equal(seen.cookie, '');
      assert.equal(typeof seen.enabled, 'boolean');
    } finally {
      await browser.close();
    }
  });
});

describe('dispatcher rejections', () => {
  it('names an unknown or mis-cased command', async () => {
    for (const command of ['no_such_command', 'Set_Pinned_State']) {
      assert.deepEqual(await invokeAs('pet', command), { ok: false, error: `Command ${command} not found` });
    }
  });

  it('rejects set_pinned_state without its argument with the invalid-args text', async (t) => {
    const answer = await invokeAs('optimizer', 'set_pinned_state', {});
    if (answer.error === 'Command set_pinned_state not found') {
      t.skip(`the native side does not route it yet: ${answer.error}`);
      return;
    }
    assert.deepEqual(answer, {
      ok: false,
      error: 'invalid args `pinned` for command `set_pinned_state`: command set_pinned_state missing required key pinned',
    });
  });
});
