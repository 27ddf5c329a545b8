// The disk holding the configuration folder fills up while the panel is open: a language pick made
// meanwhile is not lost. The page says it is not kept until it is, and once there is room again the
// save is made again, so the next start shows the language the user picked.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, signIn, until } from './harness.mjs';
import { freshHome, startHost } from './own-host.mjs';

let dirs;
let mounted = false;
before(() => {
  dirs = freshHome();
  // A small file system of its own as the configuration folder (mounting it needs root).
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=2m,mode=0700', 'tmpfs', dirs.config], { stdio: 'pipe' });
    mounted = true;
  } catch {
    return;
  }
  mkdirSync(dirs.appConfig, { mode: 0o700 });
  writeFileSync(join(dirs.appConfig, 'user_preferences.json'), JSON.stringify({
    schemaVersion: 2,
    onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 },
    clientProfile: { locale: 'en' },
  }));
});
after(() => {
  try {
    if (mounted) execFileSync('umount', [dirs.config]);
  } finally {
    dirs.remove();
  }
});

const filler = () => join(dirs.config, 'filler');
function fillTheDisk() {
  const fd = openSync(filler(), 'w');
  const chunk = Buffer.alloc(4096, 1);
  try {
    for (;;) writeSync(fd, chunk);
  } catch (error) {
    if (error.code !== 'ENOSPC') throw error;
  } finally {
    closeSync(fd);
  }
}

const storedLocale = () => {
  try {
    return JSON.parse(readFileSync(join(dirs.appConfig, 'user_preferences.json'), 'utf8')).clientProfile?.locale;
  } catch {
    return undefined;
  }
};

async function openPanel(browser, running) {
  const page = await browser.newPage();
  await page.goto(`${running.base}/optimizer.html`);
  await page.waitForSelector('.kivo-glass-panel[aria-busy="false"] .kivo-prompt-input');
  return page;
}

describe('a full disk', () => {
  it('keeps a language picked while the disk was full once there is room again', async (t) => {
    if (!mounted) return t.skip('mounting a small file system as the configuration folder needs root');
    let running = await startHost(dirs);
    const browser = await launchBrowser();
    try {
      await signIn(browser, running);
      const page = await openPanel(browser, running);
      const english = await page.textContent('.kivo-lang-toggle');
      fillTheDisk();
      await page.click('.kivo-lang-toggle');
      await until(async () => (await page.textContent('.kivo-lang-toggle')) !== english, 'the panel to show Chinese');
      const chinese = await page.textContent('.kivo-lang-toggle');
      const notice = page.locator('[data-testid="keeping-notice"]');
      await notice.waitFor();
      assert.equal(storedLocale(), 'en', 'nothing could be written meanwhile');

      rmSync(filler());
      await until(() => storedLocale() === 'zh-CN', () => `the language to be saved once there is room, the record holds ${storedLocale()}`);
      await until(async () => (await notice.count()) === 0, 'the notice to go once everything is kept');

      await running.stop();
      running = await startHost(dirs);
      await signIn(browser, running);
      const next = await openPanel(browser, running);
      await until(async () => (await next.textContent('.kivo-lang-toggle')) === chinese, 'the next start to show Chinese');
    } finally {
      await browser.close();
      await running.stop();
    }
  });
});
