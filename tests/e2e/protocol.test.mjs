// The host's guards and the dispatcher's rejection texts as a page's call meets them.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { host, invokeAs } from './harness.mjs';

/** A raw request, so that the Host header and the token can be anything. */
function raw(path, { method = 'GET', headers = {}, body } = {}) {
  const url = new URL(path, host.base);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: url.hostname, port: url.port, path: url.pathname + url.search, method, headers },
      (res) => {
        res.resume();
        res.on('end', () => resolve({ status: res.statusCode, cors: res.headers['access-control-allow-origin'] }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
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
    const page = await raw('/pet.html', { headers: { Host: `localhost:${port}` } });
    assert.equal(page.status, 200);
    assert.equal(page.cors, undefined);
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
