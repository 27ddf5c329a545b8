// The agent bridge against a page of another local server in the same Chromium: the image tag and
// the fetch such a page can send reach the bridge (another port of 127.0.0.1 is the same site) but
// never the pet, while a coding agent's plain request does.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launchBrowser, signIn } from './harness.mjs';
import { freshHome, startHost } from './own-host.mjs';

let browser;
let dirs;
let running;
let bridgePort;
let other;

import { freePort } from './own-host.mjs';

before(async () => {
  bridgePort = await freePort();
  dirs = freshHome();
  running = await startHost(dirs, { env: { KIVO_AGENT_BRIDGE_PORT: String(bridgePort) } });
  browser = await launchBrowser();
  await signIn(browser, running);
  // Another local server's page: an image and a fetch aimed at the bridge.
  const hostile = `<!doctype html><title>other</title>
    <img src="http://127.0.0.1:${bridgePort}/agent-event?status=error&message=pwned-by-image">
    <script>
      fetch('http://127.0.0.1:${bridgePort}/agent-event', { method: 'POST', mode: 'no-cors',
        body: JSON.stringify({ status: 'error', message: 'pwned-by-fetch' }) })
        .catch(() => {}).finally(() => { document.title = 'sent'; });
    </script>`;
  other = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(hostile);
  });
  await new Promise((ready) => other.listen(0, '127.0.0.1', ready));
});

after(async () => {
  await browser?.close();
  await running?.stop();
  await new Promise((done) => (other ? other.close(done) : done()));
  dirs?.remove();
});

describe('the agent bridge and web pages', () => {
  it('shows what curl reports and nothing a page of another local server sends', async () => {
    const pet = await browser.newPage();
    await pet.goto(`${running.base}/pet.html`);
    await pet.evaluate(async () => {
      window.__agent = [];
      await window.__KIVO_INTERNALS__.listen('kivo://agent-status', (event) => window.__agent.push(event.payload));
    });

    const page = await browser.newPage();
    const bridgeAnswers = [];
    page.on('response', (response) => {
      if (response.url().includes(`:${bridgePort}/`)) bridgeAnswers.push(response.status());
    });
    await page.goto(`http://127.0.0.1:${other.address().port}/`);
    await page.waitForFunction(() => document.title === 'sent');
    await page.waitForLoadState('load');
    // The image's request reached the bridge and was refused.
    assert.deepEqual(bridgeAnswers.slice(0, 1), [403]);

    // A coding agent's report, as curl sends it.
    const reply = await fetch(`http://127.0.0.1:${bridgePort}/agent-event`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ status: 'done', agent: 'Claude', message: 'tests pass' }),
    });
    assert.equal(reply.status, 200);
    const heard = await pet.waitForFunction(() => window.__agent.length > 0 && window.__agent, null, { timeout: 8000 });
    assert.deepEqual(await heard.jsonValue(), [{ status: 'done', agent: 'Claude', message: 'tests pass' }]);
  });
});
