// A run with no home at all (no HOME, no XDG folders, no entry in the password database) keeps
// nothing of the pages: the working folder never stands in for a configuration folder, neither
// for what the pages keep nor for their address.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, chownSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseReadyLine, until, within } from './harness.mjs';
import { freePort, programCopyIn } from './own-host.mjs';
import { canActAsAnotherUser, runAsUser } from './other-user.mjs';

// A user with no account here, so no home either.
const HOMELESS = 48214;

let root;
before(() => {
  root = mkdtempSync(join(tmpdir(), 'kivo-e2e-homeless-'));
  chmodSync(root, 0o755);
});
after(() => {
  rmSync(root, { recursive: true, force: true });
});

describe('pages of a run without a home', { skip: !canActAsAnotherUser() && 'running as a user without a home needs root' }, () => {
  it('keep nothing, least of all in the working folder', async () => {
    // That user may not be able to reach this checkout: it runs a copy of its own.
    const program = programCopyIn(root);
    const work = join(root, 'work');
    mkdirSync(work);
    // What a configuration folder would hold, in the working folder of that user.
    const planted = {
      'headless-origin': `${'a'.repeat(32)} ${await freePort()}\n`,
      'page-storage.json': JSON.stringify({ local: { kivo_pet_skin_v1: 'jinli' } }),
    };
    for (const [name, text] of Object.entries(planted)) {
      writeFileSync(join(work, name), text, { mode: 0o600 });
      chownSync(join(work, name), HOMELESS, HOMELESS);
    }
    chownSync(work, HOMELESS, HOMELESS);
    const unchanged = () => Object.fromEntries(readdirSync(work).map((name) => [name, readFileSync(join(work, name), 'utf8')]));
    const child = spawn(program, ['--headless'], {
      cwd: work, uid: HOMELESS, gid: HOMELESS, env: { PATH: process.env.PATH, KIVO_TEST_LOOPBACK_ONLY: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const exited = new Promise((done) => child.once('exit', done));
    try {
      const running = await until(() => parseReadyLine(stdout), () => `a ready line, standard error: ${stderr}`);
      assert.notEqual(new URL(running.base).hostname, `${'a'.repeat(32)}.localhost`, 'the pages\' name is not read from there');
      // The program serves its own user alone: that user's client signs in and asks.
      const asked = await runAsUser(HOMELESS, `
        const { port, name, token } = input;
        const page = name + ':' + port;
        const withToken = { 'Content-Type': 'application/json', 'X-Kivo-Token': token };
        const link = JSON.parse((await ask(port, '127.0.0.1:' + port, 'POST', '/__kivo/login-link', withToken, '{}')).body).value;
        const cookie = (await ask(port, page, 'GET', link, {})).setCookie[0].split(';')[0];
        const pet = await ask(port, page, 'GET', '/pet.html', { Cookie: cookie });
        const kept = await ask(port, page, 'POST', '/__kivo/page-storage', { ...withToken, Cookie: cookie },
          JSON.stringify({ set: { kivo_pet_skin_v1: 'jinli' } }));
        return { pet, kept };
      `, { port: running.port, name: new URL(running.base).hostname, token: running.token });
      assert.equal(asked.pet.status, 200);
      assert.match(asked.pet.body, /var kept = null;/, 'the pages are handed nothing kept');
      assert.deepEqual(JSON.parse(asked.kept.body), { ok: false, error: 'nothing is kept: there is no configuration folder' });
    } finally {
      child.kill('SIGTERM');
      await within(exited, () => `the program to end on SIGTERM, standard error: ${stderr}`);
    }
    assert.deepEqual(unchanged(), planted, 'nothing was written to the working folder');
  });
});
