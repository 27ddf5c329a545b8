// A running headless program signs a browser in again: a second `kivo-tovli --headless --announce`
// for the same files prints a fresh one-time address of the running program, to its own user alone.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, until, within } from './harness.mjs';
import { builtProgram, freshHome, programCopyIn, startHost } from './own-host.mjs';

// A user with no account here (no home either): the program must tell it nothing.
const STRANGER = 48213;

const addressIn = (text) => /Open (http:\/\/\S+\/__kivo\/login\?secret=[0-9a-f]+) in a browser/.exec(text)?.[1] ?? null;

let dirs;
let runtime;
let running;
let env;
before(async () => {
  dirs = freshHome();
  runtime = mkdtempSync(join(tmpdir(), 'kivo-e2e-runtime-'));
  env = { ...process.env, HOME: dirs.home, XDG_CONFIG_HOME: dirs.config, XDG_CACHE_HOME: dirs.cache, XDG_RUNTIME_DIR: runtime };
  delete env.KIVO_HEADLESS_PORT;
  running = await startHost(dirs, { args: ['--announce'], env: { XDG_RUNTIME_DIR: runtime } });
});
after(async () => {
  await running?.stop();
  dirs?.remove();
  rmSync(runtime, { recursive: true, force: true });
});

/** Runs `program` with `args` to its end (at most 20 s): its exit code and both outputs. */
function launch(program, args, options = {}) {
  return new Promise((done) => {
    execFile(program, args, { env, timeout: 20_000, ...options }, (error, stdout, stderr) => {
      done({ code: error ? error.code ?? error.signal : 0, stdout, stderr });
    });
  });
}

/** Opens `address` in a fresh browser; resolves with the page's address and whether it can call the program. */
async function openInBrowser(address) {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const response = await page.goto(address);
    const signedIn = response.status() === 200 &&
      await page.evaluate(async () => typeof (await window.__KIVO_INTERNALS__?.invoke('get_companion_enabled')) === 'boolean');
    return { url: page.url(), status: response.status(), signedIn };
  } finally {
    await browser.close();
  }
}

describe('signing a browser in to a running program again', () => {
  it('prints a fresh one-time address from the running program once the first is used up', async () => {
    const first = await until(() => addressIn(running.output().stderr), () => `the announced address in ${running.output().stderr}`);
    assert.equal((await openInBrowser(first)).signedIn, true);
    assert.equal((await fetch(first, { redirect: 'manual' })).status, 403, 'the first address works once');

    const again = await launch(builtProgram(), ['--headless', '--announce']);
    assert.equal(again.code, 0, again.stderr);
    const address = addressIn(again.stdout);
    assert.ok(address, `no address on standard output: ${JSON.stringify(again)}`);
    assert.ok(address.startsWith(`${running.base}/__kivo/login?secret=`), address);
    assert.equal(again.stdout.trim().split('\n').length, 1, again.stdout);
    assert.doesNotMatch(again.stderr, /secret=/, 'the address goes to standard output alone');
    assert.equal(running.child.exitCode, null, 'the running program goes on');

    const opened = await openInBrowser(address);
    assert.equal(opened.url, `${running.base}/pet.html`);
    assert.equal(opened.signedIn, true);
    assert.equal((await fetch(address, { redirect: 'manual' })).status, 403, 'the new address works once too');
  });

  it('gives another user no address, neither through the program nor on the socket itself', async (t) => {
    if (process.getuid() !== 0) return t.skip('acting as another user needs root');
    // The stranger may not be able to reach this checkout: it runs a copy of its own.
    const copies = mkdtempSync(join(tmpdir(), 'kivo-e2e-stranger-'));
    try {
      chmodSync(copies, 0o755);
      const program = programCopyIn(copies);
      const name = new URL(running.base).hostname;
      // With this user's variables: its runtime folder is not the stranger's, so it never asks the
      // running program (it starts a program of its own, which tells nothing of ours).
      const stranger = await launch(program, ['--headless', '--announce'], { uid: STRANGER, gid: STRANGER, timeout: 5_000 });
      assert.match(stranger.stderr, /cannot guard against a second instance/, JSON.stringify(stranger));
      assert.doesNotMatch(stranger.stdout + stranger.stderr, new RegExp(name), JSON.stringify(stranger));

      // Even where the socket is left open to everyone, the running program answers no other user.
      const socket = readdirSync(runtime).find((file) => file.endsWith('.sock'));
      assert.ok(socket, `no hand-over socket in ${readdirSync(runtime)}`);
      chmodSync(runtime, 0o711);
      chmodSync(join(runtime, socket), 0o666);
      let client;
      const asked = await within(new Promise((done) => {
        client = spawn(process.execPath, ['-e', `
          const s = require('node:net').connect(process.argv[1]);
          let got = '';
          s.on('connect', () => s.write('sign-in-address\\n'));
          s.on('data', (d) => { got += d; });
          s.on('error', () => {});
          s.on('close', () => process.stdout.write(JSON.stringify(got)));
        `, join(runtime, socket)], { uid: STRANGER, gid: STRANGER, stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '';
        client.stdout.on('data', (chunk) => { out += chunk; });
        client.once('exit', (code) => done({ code, out }));
      }), 'the program to close the stranger\'s connection to the hand-over socket').finally(() => client.kill('SIGKILL'));
      chmodSync(runtime, 0o700);
      chmodSync(join(runtime, socket), 0o600);
      assert.equal(asked.code, 0, JSON.stringify(asked));
      assert.equal(JSON.parse(asked.out), '', 'the stranger connected and got nothing back');

      // The running program still answers its own user.
      const own = await launch(builtProgram(), ['--headless', '--announce']);
      assert.ok(addressIn(own.stdout)?.startsWith(running.base), JSON.stringify(own));
    } finally {
      rmSync(copies, { recursive: true, force: true });
    }
  });
});
