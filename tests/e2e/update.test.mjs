// The self-update commands and the install's progress events through the headless host. Nothing
// here reaches the network: the install is given an address the updater must refuse.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { answered, host, invokeAs, launchBrowser } from './harness.mjs';

let browser;
let optimizer;

before(async () => {
  browser = await launchBrowser();
  optimizer = await browser.newPage();
  await optimizer.goto(`${host.base}/optimizer.html`);
  await optimizer.waitForFunction(() => Boolean(window.__KIVO_INTERNALS__));
});
after(async () => {
  await browser?.close();
});

const offer = {
  version: '9.9.9',
  currentVersion: '2.1.7',
  notes: '',
  pubDate: null,
  downloadUrl: 'http://127.0.0.1:9/kivo.app.tar.gz',
  fallbackUrls: [],
  signature: 'untrusted comment: none',
  mandatory: false,
  minSupportedVersion: null,
  isRollback: false,
  channel: 'stable',
  endpointUsed: 'https://updates.example/latest-stable.json',
  fallbackBrowserUrl: 'https://updates.example/#download',
};

describe('update commands', () => {
  it('answers the configuration status', async (t) => {
    const answer = await invokeAs('optimizer', 'get_app_update_config');
    if (!answered(t, answer)) return;
    const status = answer.value;
    assert.deepEqual(Object.keys(status), [
      'currentVersion', 'channel', 'customUpdateEndpoint', 'installClientId', 'rolloutBucket',
      'primaryEndpoint', 'fallbackEndpoint', 'canWriteAppBundle',
    ]);
    assert.equal(status.currentVersion, '2.1.7');
    assert.ok(['stable', 'beta'].includes(status.channel));
    assert.ok(Number.isInteger(status.rolloutBucket) && status.rolloutBucket >= 0 && status.rolloutBucket < 100);
    assert.match(status.primaryEndpoint, /^https:\/\//);
    assert.match(status.fallbackEndpoint, /^https:\/\//);
  });

  it('refuses bad arguments before doing anything', async (t) => {
    const silent = await invokeAs('optimizer', 'check_app_update', { silent: 'yes' });
    if (/not found$/.test(silent.error ?? '')) return t.skip(silent.error);
    assert.equal(silent.ok, false);
    assert.match(silent.error, /^invalid args `silent` for command `check_app_update`: /);

    const { endpointUsed, ...incomplete } = offer;
    const install = await invokeAs('optimizer', 'download_and_install_update', { update: incomplete });
    assert.equal(install.ok, false);
    assert.match(install.error, /missing field `endpointUsed`/);

    const open = await invokeAs('optimizer', 'open_external_update_url', { url: 'http://updates.example' });
    assert.deepEqual(open, { ok: false, error: '仅支持打开 HTTPS 发布页链接' });
  });

  it('delivers the install progress to the page', async (t) => {
    // Listening is settled once the host has the page's report: an event sent before then is not
    // the page's to get.
    await optimizer.evaluate(async () => {
      window.__updateProgress = [];
      await window.__KIVO_INTERNALS__.listen('kivo://update-progress', (event) => window.__updateProgress.push(event.payload));
    });
    const answer = await invokeAs('optimizer', 'download_and_install_update', { update: offer });
    if (!answered(t, answer)) return;
    assert.equal(answer.value.ok, false);
    assert.equal(answer.value.errorCode, 'INSECURE_DOWNLOAD_URL');
    assert.equal(answer.value.requiresManualDownload, true);
    assert.equal(answer.value.fallbackBrowserUrl, offer.fallbackBrowserUrl);
    await optimizer.waitForFunction(() => window.__updateProgress.length > 0);
    const progress = await optimizer.evaluate(() => window.__updateProgress);
    assert.deepEqual(progress, [{ phase: 'error', downloadedBytes: 0, totalBytes: null, percent: null }]);
  });
});
