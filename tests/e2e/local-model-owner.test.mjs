// A local model server on loopback gets the key and the prompt only when the user trusts whoever
// runs it: another login account listening on the configured port gets nothing and the user is
// told why; a system account's server (local model servers often run as one) still answers.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cleanupsAfterEach, invokeAs } from './harness.mjs';
import { OTHER_UID, needsAnotherUser, startCollector } from './other-user.mjs';

const cleanups = cleanupsAfterEach();
const DAEMON = Number(execFileSync('id', ['-u', 'daemon']).toString().trim());

async function serverOf(uid) {
  const server = await startCollector(uid);
  cleanups.push(() => server.stop());
  const port = new URL(server.url).port;
  return { ...server, port, base: `http://127.0.0.1:${port}/v1` };
}

const connectionTest = (base) => invokeAs('optimizer', 'test_llm_connection', {
  req: { apiBaseUrl: base, apiKey: 'sk-the-users-key', modelName: 'local-model', uiLocale: 'en' },
});
const optimize = (base) => invokeAs('optimizer', 'stream_optimize_prompt', {
  request: {
    rawInput: 'the user\'s private draft', isAutoRole: false, roleId: 'general_structurer', roleTitle: 'Consultant',
    thinkingMode: 'direct', triageMode: 'auto', candidateRoles: [],
    roleSystemSpec: 'Be structured.', uiLocale: 'en', apiBaseUrl: base, apiKey: 'sk-the-users-key', modelName: 'm',
  },
});

describe('a model server on loopback', { skip: needsAnotherUser() }, () => {
  it('of another login account gets neither the key nor the prompt', async () => {
    const server = await serverOf(OTHER_UID);
    const refusal = `Connection failed: the server at 127.0.0.1:${server.port} belongs to another user `
      + `(uid ${OTHER_UID}); nothing was sent to it`;
    for (const base of [server.base, `http://localhost:${server.port}/v1`]) {
      assert.deepEqual(await connectionTest(base), { ok: false, error: refusal }, base);
      assert.deepEqual(await optimize(base), { ok: false, error: refusal }, base);
    }
    assert.deepEqual(await server.log(), [], 'what reached the other user\'s server');
  });

  it('of a system account answers', async () => {
    assert.ok(DAEMON > 0 && DAEMON < 1000, `daemon is uid ${DAEMON}`);
    const server = await serverOf(DAEMON);
    const answer = await connectionTest(server.base);
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.match(answer.value.message, /^Connected \(\d+ ms\)$/);
    const sent = await server.log();
    assert.equal(sent.length, 1);
    assert.match(sent[0], /"model":"local-model"/);
  });
});
