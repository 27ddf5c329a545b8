// What another local user can learn of a running program (the pages' name, a one-time sign-in
// address read from a command line, the session cookie a server of its own receives from the
// user's browser) opens nothing: the host serves only the user who runs it, and a page of another
// origin in the user's browser reaches nothing either. The user's own browser still signs in.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { cleanupsAfterEach, launchBrowser, loginLink, until } from './harness.mjs';
import { announcedAddress, freshHome, startHost } from './own-host.mjs';
import {
  assertRefusedAsAnotherUser, needsAnotherUser, probeAsOtherUser, startCookieBomb, startCookieCatcher,
  watchCommandLines,
} from './other-user.mjs';

const skip = needsAnotherUser();

const cleanups = cleanupsAfterEach();

/** A program of the test's own on fresh files: its base, token, port and pages' name. */
async function ownProgram(args = []) {
  const dirs = freshHome();
  cleanups.push(() => dirs.remove());
  const running = await startHost(dirs, { args });
  cleanups.push(() => running.stop());
  const url = new URL(running.base);
  return { ...running, port: Number(url.port), name: url.hostname };
}

/** A signed-in page of the user's browser is one that can call the program. */
async function assertSignedIn(page, running) {
  assert.equal(new URL(page.url()).origin, running.base);
  assert.equal(await page.evaluate(async () => typeof (await window.__KIVO_INTERNALS__?.invoke('get_companion_enabled'))),
    'boolean', 'the page can call the program');
}

/** A temporary folder removed after the test. */
function scratch() {
  const folder = mkdtempSync(join(tmpdir(), 'kivo-e2e-opener-'));
  cleanups.push(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

/**
 * Opens `address` as a user does from a terminal: `chromium <address>`, or `xdg-open <address>`
 * handing it to that browser. Resolves with the document the browser ended on.
 */
function openFromCommandLine(opener, address) {
  const folder = scratch();
  const chromium = [process.env.KIVO_CHROMIUM ?? '/usr/bin/chromium', '--headless', '--no-sandbox', '--disable-gpu',
    '--no-first-run', `--user-data-dir=${join(folder, 'profile')}`, '--dump-dom'];
  let command = [...chromium, address];
  const env = { PATH: process.env.PATH, HOME: folder };
  if (opener === 'xdg-open') {
    // No desktop here: xdg-open hands the address to $BROWSER, as it does on a plain system.
    const browser = join(folder, 'browser');
    writeFileSync(browser, `#!/bin/sh\nexec ${chromium.join(' ')} "$1"\n`);
    chmodSync(browser, 0o755);
    env.BROWSER = `${browser} %s`;
    command = ['xdg-open', address];
  }
  return new Promise((done, fail) => {
    // A process group of its own: the browser's processes go with it, none is left holding the pipes.
    const child = spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    const killAll = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* all ended */ } };
    let dom = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { dom += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    let late = false;
    const timer = setTimeout(() => { late = true; killAll(); }, 60_000);
    child.once('exit', (code) => {
      clearTimeout(timer);
      killAll();
      if (late) fail(new Error(`${opener} showed no page within 60 s: ${stderr}`));
      else if (!dom) fail(new Error(`${opener} showed nothing (${code}): ${stderr}`));
      else done(dom);
    });
  });
}

/** A program of the test's own, the user's browser signed in to it, and another user's cookie catcher. */
async function signedInBesideACatcher() {
  const running = await ownProgram();
  const catcher = await startCookieCatcher();
  cleanups.push(() => catcher.stop());
  const browser = await launchBrowser();
  cleanups.push(() => browser.close());
  const page = await browser.newPage();
  await page.goto(`${running.base}${await loginLink(running)}`);
  await assertSignedIn(page, running);
  return { running, catcher, browser };
}

describe('what another local user learns of a running program', { skip }, () => {
  it('a sign-in address given to another user first opens nothing there and still signs the user in', async () => {
    const running = await ownProgram();
    const address = `${running.base}${await loginLink(running)}`;
    const tried = await probeAsOtherUser({ port: running.port, name: running.name, address });
    assertRefusedAsAnotherUser(tried, running.token);

    const browser = await launchBrowser();
    cleanups.push(() => browser.close());
    const page = await browser.newPage();
    const opened = await page.goto(address);
    assert.equal(opened.status(), 200);
    assert.equal(new URL(page.url()).pathname, '/pet.html');
    await assertSignedIn(page, running);
  });

  for (const opener of ['chromium', 'xdg-open']) {
    it(`another user watching the command lines while \`${opener} <address>\` runs gets nothing`, async () => {
      const running = await ownProgram(['--announce']);
      const announced = await announcedAddress(running);
      const watcher = await watchCommandLines(running.name);
      cleanups.push(() => watcher.stop());

      const dom = await openFromCommandLine(opener, announced);
      const { address, tried } = await watcher.found();
      assert.equal(address, announced, 'the other user read the address off the command line');
      assertRefusedAsAnotherUser(tried, running.token);
      assert.ok(dom.includes(running.token), `the user's browser was not signed in: ${dom.slice(0, 600)}`);
    });
  }

  it('the cookie a server of another user receives under the pages\' name opens nothing', async () => {
    const { running, catcher, browser } = await signedInBesideACatcher();

    // Browsers keep cookies apart by host name, not by port: the other user's server gets it.
    const tab = await browser.newPage();
    await tab.goto(`http://${running.name}:${catcher.port}/anything`);
    await until(async () => (await catcher.seen()).some((request) => request.cookie?.includes(`kivo_session_${running.port}=`)),
      async () => `the browser to send the other user's server the cookie, got ${JSON.stringify(await catcher.seen())}`);

    const { cookies, tried } = await catcher.probe(running.port, running.name);
    assert.ok(cookies.some((cookie) => cookie.startsWith(`kivo_session_${running.port}=`)), JSON.stringify(cookies));
    assertRefusedAsAnotherUser(tried, running.token);
  });

  it('a page of another user under the pages\' name, in the user\'s browser, reaches nothing of the program', async () => {
    const { running, catcher, browser } = await signedInBesideACatcher();

    // Same-site with the pages: the browser sends their cookie with its requests to the program.
    const theirs = await browser.newPage();
    await theirs.goto(`http://${running.name}:${catcher.port}/page`);
    await theirs.waitForURL(/\/again$/);
    const secret = await loginLink(running);  // as if the other user had read a fresh address
    const reached = await theirs.evaluate(async ({ base, secret }) => {
      const tries = {};
      for (const [what, url, init] of [
        ['sign-in', `${base}${secret}`, {}],
        ['page', `${base}/pet.html`, {}],
        ['page storage', `${base}/__kivo/page-storage`, { method: 'POST', body: '{"set":{"planted":"1"}}' }],
      ]) {
        try {
          const answer = await fetch(url, { ...init, mode: 'no-cors', credentials: 'include' });
          tries[what] = answer.type;
        } catch (error) {
          tries[what] = String(error);
        }
      }
      return tries;
    }, { base: running.base, secret });
    for (const [what, type] of Object.entries(reached)) assert.ok(!['basic', 'cors'].includes(type), `${what} was readable`);

    // Sent to a page of the program, the browser gets only the refusal: no page with the token.
    const [sent] = await Promise.all([
      theirs.waitForNavigation(),
      theirs.evaluate((url) => { location.href = url; }, `${running.base}/optimizer.html`),
    ]);
    assert.equal(sent.status(), 403);
    assert.ok(!(await sent.text()).includes(running.token));

    // The address the other user's page tried is still unused: it signs the user's tab in.
    const again = await browser.newPage();
    assert.equal((await again.goto(`${running.base}${secret}`)).status(), 200);
    assert.equal(new URL(again.url()).pathname, '/pet.html');
    await assertSignedIn(again, running);
  });

  it('eight large cookies a page of another user sets for the pages\' name lock nobody out', async () => {
    const { running, browser } = await signedInBesideACatcher();
    const bomb = await startCookieBomb();
    cleanups.push(() => bomb.stop());

    const theirs = await browser.newPage();
    await theirs.goto(`http://${running.name}:${bomb.port}/`);
    const planted = (await browser.cookies(running.base)).filter((cookie) => cookie.name.startsWith('bomb'));
    assert.equal(planted.length, 8, 'the browser keeps the eight cookies for the name');

    // Every request of the pages now carries about 32 KB of cookies: the tab still works,
    const page = await browser.newPage();
    const reopened = await page.goto(`${running.base}/optimizer.html`);
    assert.equal(reopened.status(), 200);
    await assertSignedIn(page, running);
    // and a fresh sign-in address signs a tab in.
    const again = await browser.newPage();
    const signedIn = await again.goto(`${running.base}${await loginLink(running)}`);
    assert.equal(signedIn.status(), 200);
    assert.equal(new URL(again.url()).pathname, '/pet.html');
    await assertSignedIn(again, running);
  });
});
