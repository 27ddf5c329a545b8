// Every descriptor the running headless program holds is close-on-exec: a program it starts (the
// relaunch after an update, a browser) inherits none of them, so the relaunched program can listen
// on the same fixed port.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { launchBrowser, signIn } from './harness.mjs';
import { freshHome, invokeOn, startHost } from './own-host.mjs';

const O_CLOEXEC = 0o2000000;

/** The descriptors of `pid` above standard error that a program it executes would inherit. */
function inheritable(pid) {
  const open = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    if (Number(fd) <= 2) continue;
    let flags;
    let target;
    try {
      flags = /^flags:\s*([0-7]+)$/m.exec(readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8'))?.[1];
      target = readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      continue;  // closed meanwhile
    }
    if (flags !== undefined && (parseInt(flags, 8) & O_CLOEXEC) === 0) open.push(`${fd} -> ${target}`);
  }
  return open;
}

let dirs;
let running;
before(async () => {
  dirs = freshHome();
  running = await startHost(dirs);
});
after(async () => {
  await running?.stop();
  dirs?.remove();
});

describe('descriptors of the headless program', () => {
  it('are all close-on-exec while it serves pages, streams, calls and an update check', async () => {
    const browser = await launchBrowser();
    try {
      await signIn(browser, running);
      const page = await browser.newPage();
      await page.goto(`${running.base}/optimizer.html`);
      await page.waitForSelector('#root > *');
      assert.equal(typeof (await page.evaluate(() => window.__KIVO_INTERNALS__.invoke('get_companion_enabled'))), 'boolean');
      // A call that reaches the network (refused here, but its client and sockets are made).
      await invokeOn(running, 'check_app_update', { silent: true });
      const pid = running.child.pid;
      assert.ok(readdirSync(`/proc/${pid}/fd`).some((fd) => readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:')));
      // What this test's own process passes on to every child is not the program's doing.
      const passedDown = new Set(inheritable(process.pid));
      assert.deepEqual(inheritable(pid).filter((fd) => !passedDown.has(fd)), []);
    } finally {
      await browser.close();
    }
  });
});
