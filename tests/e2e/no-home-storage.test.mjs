// A run with no home at all (no HOME, no XDG folders, no entry in the password database) keeps
// nothing of the pages: the working folder never stands in for a configuration folder, neither
// for what the pages keep nor for their address.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, chownSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { loginLink, parseReadyLine, until } from './harness.mjs';
import { freePort, programCopyIn } from './own-host.mjs';
import { canActAsAnotherUser } from './other-user.mjs';

// A user with no account here, so no home either.
const HOMELESS = 48214;

let root;
before(() => {
  root = mkdtempSync(join(tmpdir(), 'kivo-e2e-homeless-'));
  chmodSync(root, 0o755);
});
after(() => {
  rmSync(root, { recursive: true, force: true });
  rmSync(join(tmpdir(), `kivo-tovli-${HOMELESS}`), { recursive: true, force: true });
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
      const login = await fetch(`${running.base}${await loginLink(running)}`, { redirect: 'manual' });
      const cookie = login.headers.getSetCookie()[0].split(';')[0];
      const page = await fetch(`${running.base}/pet.html`, { headers: { Cookie: cookie } });
      assert.equal(page.status, 200);
      assert.match(await page.text(), /var kept = null;/, 'the pages are handed nothing kept');
      const kept = await fetch(`${running.base}/__kivo/page-storage`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': running.token, Cookie: cookie },
        body: JSON.stringify({ set: { kivo_pet_skin_v1: 'jinli' } }),
      });
      assert.deepEqual(await kept.json(), { ok: false, error: 'nothing is kept: there is no configuration folder' });
    } finally {
      child.kill('SIGTERM');
      await exited;
    }
    assert.deepEqual(unchanged(), planted, 'nothing was written to the working folder');
  });
});
