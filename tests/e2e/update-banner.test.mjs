// The panel's update banner against a manifest served over HTTPS on loopback: the offer, the
// install's progress while the archive trickles in, and the install's failure on a bad signature.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { closeServer, host, invokeAs, launchBrowser, watchErrors } from './harness.mjs';

const tls = process.env.KIVO_E2E_TLS_CERT && process.env.KIVO_E2E_TLS_KEY;
const ARCHIVE_BYTES = 96 * 1024;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let server;
let base;
let browser;
let page;
let errors;

before(async () => {
  if (!tls) return;
  server = createServer(
    { cert: readFileSync(process.env.KIVO_E2E_TLS_CERT), key: readFileSync(process.env.KIVO_E2E_TLS_KEY) },
    async (request, response) => {
      if (request.url.startsWith('/latest')) {
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify({
          version: '9.9.9',
          notes: 'Faster panel\nFewer wakeups',
          url: `${base}/kivo.app.tar.gz`,
          signature: 'untrusted comment: not a signature\nAAAA\n',
        }));
        return;
      }
      // The archive arrives slowly, so the page has time to show the download's progress.
      response.writeHead(200, { 'Content-Type': 'application/gzip', 'Content-Length': String(ARCHIVE_BYTES) });
      for (let sent = 0; sent < ARCHIVE_BYTES; sent += 8192) {
        response.write(Buffer.alloc(8192, 7));
        await sleep(250);
      }
      response.end();
    },
  );
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  base = `https://127.0.0.1:${server.address().port}`;
  const saved = await invokeAs('optimizer', 'save_user_preferences', {
    preferences: {
      schemaVersion: 2,
      onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 },
      customUpdateEndpoint: `${base}/latest.json`,
      clientProfile: { locale: 'en' },
    },
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  browser = await launchBrowser();
  page = await browser.newPage();
  errors = watchErrors(page);
  await page.goto(`${host.base}/optimizer.html`);
  await page.waitForSelector('.kivo-glass-panel[data-locale="en"]');
});
after(async () => {
  await browser?.close();
  if (server) await closeServer(server);
});

describe('update banner', () => {
  it('shows an offered update, the install progress and the install failure', async (t) => {
    if (!tls) return t.skip('no throw-away certificate authority (openssl missing)');
    const check = await invokeAs('optimizer', 'check_app_update', { silent: true });
    assert.equal(check.ok, true, JSON.stringify(check));
    assert.equal(check.value.available, true, JSON.stringify(check.value));

    const banner = page.locator('[data-testid="update-banner"]');
    await banner.waitFor();
    assert.equal(await banner.getAttribute('role'), 'status');
    assert.match(await banner.textContent(), /Update v9\.9\.9 Available/);
    assert.equal(await page.textContent('.kivo-update-notes'), 'Faster panel\nFewer wakeups');

    await page.click('.kivo-update-actions .kivo-primary-btn');
    await page.waitForFunction(() => /^Downloading \d+%…$/.test(document.querySelector('.kivo-update-progress-text')?.textContent ?? ''));
    const width = await page.$eval('.kivo-update-progress-bar', (bar) => parseFloat(bar.style.width));
    assert.ok(width >= 4 && width <= 100, `bar width ${width}`);
    assert.equal(await page.textContent('.kivo-update-actions .kivo-primary-btn'), 'Verifying & Installing…');

    await page.waitForSelector('.kivo-update-banner .kivo-conn-status.is-err', { timeout: 20000 });
    assert.notEqual((await page.textContent('.kivo-update-banner .kivo-conn-status')).trim(), '');
    assert.equal(await page.$('.kivo-update-progress-track'), null);
    assert.deepEqual(errors, []);
  });
});
