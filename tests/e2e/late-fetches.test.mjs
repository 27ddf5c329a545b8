// No script, stylesheet or worker of a page is fetched after the page loaded: a headless tab that
// outlived its run would fetch it from whoever holds the port by then and run it as its own. The
// built pages import nothing on demand, and in Chromium a page that opens everything it shows
// later (the settings hub's scene rehearsal) asks for no more than images and the host's routes.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { cleanupsAfterEach, host, launchBrowser, listensSettled } from './harness.mjs';
import { pastTheWizard } from './own-host.mjs';

const cleanups = cleanupsAfterEach();

// What would make a built page fetch code or styles once it runs: a dynamic import (a lazy chunk,
// the bundler's preload helper), a worker started from a chunk, a stylesheet or script element
// made by script, a stylesheet importing another.
const LATE_FETCHERS = [
  [/\bimport\s*\(/, 'a dynamic import'],
  [/\bnew\s+(Shared)?Worker\s*\(|\bimportScripts\s*\(|serviceWorker\s*\.\s*register/, 'a worker'],
  [/["'](stylesheet|modulepreload|preload)["']/, 'a link element made by script'],
  [/createElement\(\s*["']script["']/, 'a script element made by script'],
];

describe('scripts fetched after a page loaded', () => {
  it('none: the built pages import nothing on demand', () => {
    const assets = join(host.webDist, 'assets');
    const files = readdirSync(assets);
    assert.ok(files.some((f) => f.endsWith('.js')), `no scripts in ${assets}`);
    for (const file of files) {
      const text = readFileSync(join(assets, file), 'utf8');
      if (file.endsWith('.css')) assert.doesNotMatch(text, /@import/i, `${file} imports a stylesheet`);
      if (!file.endsWith('.js')) continue;
      for (const [pattern, what] of LATE_FETCHERS) {
        const found = pattern.exec(text);
        assert.equal(found, null, `${file} holds ${what}: …${found && text.slice(Math.max(0, found.index - 60), found.index + 60)}…`);
      }
    }
  });

  it('none in Chromium, with the settings hub and its scene rehearsal opened after load', async () => {
    await pastTheWizard(host);
    const browser = await launchBrowser();
    cleanups.push(() => browser.close());
    const late = [];
    let loaded = false;
    browser.on('request', (request) => {
      if (!loaded) return;
      const path = new URL(request.url()).pathname;
      // Later images, sounds and the host's own routes are expected; anything that runs or styles is not.
      if (!['image', 'media', 'fetch', 'xhr', 'eventsource', 'other'].includes(request.resourceType()) || /\.(m?js|css)$/.test(path)) {
        late.push(`${request.resourceType()} ${path}`);
      }
    });
    const pages = [];
    for (const name of ['pet.html', 'index.html', 'optimizer.html']) {
      const page = await browser.newPage();
      await page.setViewportSize({ width: 412, height: 720 });
      await page.goto(`${host.base}/${name}`, { waitUntil: 'load' });
      await listensSettled(page);
      pages.push(page);
    }
    loaded = true;

    const panel = pages[2];
    await panel.waitForSelector('.kivo-prompt-input');
    await panel.click('.kivo-settings-btn');
    await panel.waitForSelector('[data-testid="settings-hub"]');
    for (const tab of ['all', 'model', 'sound', 'system', 'pet']) await panel.click(`[data-testid="settings-tab-${tab}"]`);
    await panel.click('.kivo-companion-preview summary');
    await panel.waitForSelector('.kivo-companion-preview .kivo-preview-take');
    for (const page of pages) await listensSettled(page);
    assert.deepEqual(late, []);
  });
});
