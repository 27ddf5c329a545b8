// A call on its way when the program stops: the user's own model takes its time, the program ends
// (SIGTERM, or SIGKILL as in a crash) about half a second after the model got the request, and
// another local user binds the freed port in a tight loop. The browser may send the unanswered
// request again to whoever holds the port then: what it sends is sealed under keys of the run, so
// neither the key nor the prompt reaches that user. The tab says the run is over, no longer says
// it is optimizing or testing, and keeps the draft.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cleanupsAfterEach, listensSettled, until } from './harness.mjs';
import { startChatServer } from './chat-server.mjs';
import { needsAnotherUser, takePortWhenFree } from './other-user.mjs';
import { onboardedHome, openSettingsHub, signedInOnItsPort, untilNotice } from './own-host.mjs';
import { SEALED_TYPE } from './sealed-bodies.mjs';

const cleanups = cleanupsAfterEach();

const KEY = 'sk-stored-key-of-the-user';
const NEW_KEY = 'sk-typed-just-before-the-test';
const PROMPT = 'a private draft: the merger closes on friday';
const over = /restarted or closed after this tab was opened/;

const actions = {
  async optimize(browser, running) {
    const page = await browser.newPage();
    await page.goto(`${running.base}/optimizer.html`);
    await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');
    await listensSettled(page);
    return {
      page,
      start: async () => {
        await page.fill('.kivo-prompt-input', PROMPT);
        await page.click('.kivo-generate-btn');
      },
      pending: async () => (await page.textContent('.kivo-generate-btn')).includes('Optimizing'),
      kept: async () => assert.equal(await page.inputValue('.kivo-prompt-input'), PROMPT, 'the draft stays in the tab'),
      // The key stays with the program: the page names the stored one.
      key: KEY,
    };
  },
  async 'connection test'(browser, running) {
    const { page } = await openSettingsHub(browser, running);
    await listensSettled(page);
    const button = '.kivo-model-card .kivo-chip-btn';
    return {
      page,
      // A key typed just before the test goes with the request (it is not stored yet).
      start: async () => {
        await page.fill('.kivo-model-card input[type="password"]', NEW_KEY);
        await page.click(button);
      },
      pending: async () => (await page.textContent(button)).includes('Testing'),
      kept: async () => assert.equal(await page.inputValue('.kivo-model-card input[type="password"]'), NEW_KEY),
      key: NEW_KEY,
    };
  },
};

describe('a call on its way when the program stops', { skip: needsAnotherUser() }, () => {
  for (const [what, open] of Object.entries(actions)) {
    for (const signal of ['SIGTERM', 'SIGKILL']) {
      it(`${what}, ${signal}: nothing readable reaches the next holder of the port`, async (t) => {
        const endpoint = await startChatServer();
        cleanups.push(() => endpoint.close());
        endpoint.enqueue({ hold: true });
        const dirs = onboardedHome({
          locale: 'en',
          modelSettings: { providerMode: 'custom', customBaseUrl: endpoint.base, customModelName: 'm', customApiKey: KEY },
        });
        const { port, running, browser } = await signedInOnItsPort(dirs, cleanups);
        const tab = await open(browser, running);

        const impostor = await takePortWhenFree(port, { tight: true });
        cleanups.push(() => impostor.stop());
        await tab.start();
        await until(() => endpoint.requests.length > 0, 'the model to get the request');
        assert.equal(endpoint.requests[0].headers.authorization, `Bearer ${tab.key}`);
        assert.ok(await tab.pending(), 'the tab waits for the model');
        // The model is still thinking when the program ends.
        await new Promise((done) => setTimeout(done, 500));
        running.child.kill(signal);
        await running.exited;
        await until(async () => (await impostor.log()).bound, 'the other user to take the port');

        await untilNotice(tab.page, over, async () => !(await tab.pending()));
        await tab.kept();

        // Whatever the browser sent again came sealed; the tab asks the port whether the run is
        // back, and once it has asked after all of the above, everything it sent is in the log.
        const settled = Date.now();
        await until(async () => (await impostor.log()).seen.some((r) => r.at > settled && r.url === '/__kivo/prove'),
          'the tab to ask the port again', 45_000);
        const { seen } = await impostor.log();
        const text = JSON.stringify(seen);
        for (const secret of [KEY, NEW_KEY, PROMPT, 'rawInput', 'apiKey']) {
          assert.ok(!text.includes(secret), `${secret} reached the other user`);
        }
        const resent = seen.filter((r) => r.method === 'POST' && r.url !== '/__kivo/prove');
        for (const request of resent) assert.equal(request.type, SEALED_TYPE, JSON.stringify(request));
        t.diagnostic(`the other user got ${resent.length} request(s) sent again: ${resent.map((r) => r.url).join(', ')}`);
      });
    }
  }
});
