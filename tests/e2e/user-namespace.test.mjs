// Inside a user namespace that does not map the user (`unshare --user`), the program's own uid and
// every other user's read as the same overflow uid: no connection is taken for the user's own, and
// the program says once how to run it with the user mapped; mapped to the overflow uid itself
// (`--map-user=65534`), every unmapped user reads as the user, and the same holds. With the user
// mapped to another uid (`unshare --user -c`), the user is served and other users are not.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { cleanupsAfterEach, until } from './harness.mjs';
import { builtProgram, freshHome, startHost } from './own-host.mjs';
import { OTHER_UID, needsAnotherUser, runAsUser } from './other-user.mjs';

const cleanups = cleanupsAfterEach();

/** The program started through `unshare --user` with `options`, on fresh files. */
async function programInANamespace(options) {
  const folder = mkdtempSync(join(tmpdir(), 'kivo-e2e-userns-'));
  cleanups.push(() => rmSync(folder, { recursive: true, force: true }));
  const wrapper = join(folder, 'in-namespace');
  writeFileSync(wrapper, `#!/bin/sh\nexec unshare --user ${options} '${builtProgram()}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  const dirs = freshHome();
  cleanups.push(() => dirs.remove());
  const running = await startHost(dirs, { program: wrapper });
  cleanups.push(() => running.stop());
  return { ...running, port: Number(new URL(running.base).port) };
}

const CALL = JSON.stringify({ window: 'optimizer', command: 'get_companion_enabled', args: {} });

/** An invoke with the token, by the test's own user and by another uid. */
async function invokeAsBoth(running) {
  const own = await fetch(`${running.base.replace(/\/\/[^:]+:/, '//127.0.0.1:')}/__kivo/invoke`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': running.token }, body: CALL,
  });
  const other = await runAsUser(OTHER_UID, `
    const { port, token, call } = input;
    return ask(port, '127.0.0.1:' + port, 'POST', '/__kivo/invoke',
      { 'Content-Type': 'application/json', 'X-Kivo-Token': token }, call);
  `, { port: running.port, token: running.token, call: CALL });
  return { own: { status: own.status, body: await own.text() }, other };
}

const NOTE = 'this user namespace does not map the user who runs the program, so its connections cannot be '
  + 'told from other users\' and none is served; run it with the user mapped (unshare -c, or unshare -r)';

const OVERFLOW_NOTE = 'this user namespace maps the user who runs the program to the overflow uid (65534), which '
  + 'every user it does not map shows as, so its connections cannot be told from other users\' and none is served; '
  + 'map the user to another uid (unshare -c, or unshare -r)';

const skip = needsAnotherUser()
  || (spawnSync('unshare', ['--user', 'true']).status !== 0 && 'this machine allows no new user namespace');

describe('a user namespace', { skip }, () => {
  // Without a map the user reads as the overflow uid; mapped to that very uid, every unmapped user
  // reads as the user: either way nobody can be told apart.
  for (const [options, note, what] of [
    ['', NOTE, 'without a map'],
    ['--map-user=65534', OVERFLOW_NOTE, 'mapping the user to the overflow uid'],
  ]) {
    it(`${what}, serves no connection, another user's with the token included, and says why once`, async () => {
      const running = await programInANamespace(options);
      const first = await invokeAsBoth(running);
      const second = await invokeAsBoth(running);
      for (const answer of [first.own, first.other, second.own, second.other]) {
        assert.equal(answer.status, 403, answer.body);
        assert.equal(answer.body, 'forbidden user');
      }
      await until(() => running.output().stderr.includes(note), () => `the note, got ${running.output().stderr}`);
      assert.equal(running.output().stderr.split(note).length, 2, 'said once');
    });
  }

  it('with the user mapped, serves the user and refuses another user', async () => {
    const running = await programInANamespace('-c');
    const { own, other } = await invokeAsBoth(running);
    assert.equal(own.status, 200, own.body);
    assert.equal(other.status, 403);
    assert.equal(other.body, 'forbidden user');
    assert.ok(!running.output().stderr.includes(NOTE), running.output().stderr);
  });
});
