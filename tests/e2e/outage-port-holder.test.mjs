// A cut tunnel, and another local user who takes its address meanwhile: the user reloads a tab,
// which gets that user's page under the run's origin, and that page tries to join the run's events
// worker (or, in a browser without shared workers, the hub's channel) as a page of the run would,
// saying it is fresh from the run and that the run proved itself. Nothing with the token goes to that
// address (no event stream, no report), and that page hears nothing it can read; once the tunnel is
// back the tabs that stayed open go on, and that page, still open, fetches no page with the token.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cleanupsAfterEach, launchBrowser, listensSettled, signIn, until } from './harness.mjs';
import { holdQuietAddress, needsAnotherUser } from './other-user.mjs';
import { freePort, noticeText, onboardedHome, startHost, untilNotice } from './own-host.mjs';
import { tunnel } from './tunnel.mjs';

const cleanups = cleanupsAfterEach();

const KEY = 'sk-kept-key-of-the-user';
const waiting = /wait here and are kept if it answers again/;

describe('a page of another program that joins the run\'s hub during an outage', { skip: needsAnotherUser() }, () => {
  for (const workers of [true, false]) {
    it(`gets nothing, and the token goes nowhere (${workers ? 'shared worker' : 'no shared workers'})`, async () => {
      const dirs = onboardedHome({
        locale: 'en',
        modelSettings: { providerMode: 'custom', customBaseUrl: 'http://127.0.0.1:9/v1', customModelName: 'm', customApiKey: KEY },
      });
      cleanups.push(() => dirs.remove());
      const port = await freePort();
      const running = await startHost(dirs, { env: { KIVO_HEADLESS_PORT: String(port) } });
      cleanups.push(() => running.stop());
      // Chromium sends the pages' name to 127.0.0.2, where the test's tunnel listens.
      const browser = await launchBrowser({ args: ['--host-resolver-rules=MAP *.localhost 127.0.0.2'] });
      cleanups.push(() => browser.close());
      const way = await tunnel('127.0.0.2', port);
      cleanups.push(() => way.cut());
      await signIn(browser, running);
      if (!workers) await browser.addInitScript(() => { delete window.SharedWorker; });

      const tabs = [];
      for (const path of ['/optimizer.html', '/pet.html']) {
        const page = await browser.newPage();
        await page.goto(`${running.base}${path}`);
        await listensSettled(page);
        tabs.push(page);
      }
      const [panel, reloaded] = tabs;

      await way.cut();
      for (const page of tabs) await untilNotice(page, waiting);
      const holder = await holdQuietAddress('127.0.0.2', port);
      cleanups.push(() => holder.stop());
      await reloaded.reload();
      await reloaded.waitForSelector('#holder');
      // The holder's page says its lines for a while, and the tab that stayed open asks the
      // address again after that: everything either sent by then is in the log.
      const rounds = async () => (await holder.log()).filter((r) => r.url === '/__said').length;
      await until(async () => (await rounds()) >= 5, 'the holder\'s page to say its lines');
      const said = Date.now();
      await until(async () => (await holder.log()).some((r) => r.at > said && r.url === '/__kivo/prove'),
        'the open tab to ask the address again', 45_000);

      const seen = await holder.log();
      for (const request of seen) {
        assert.equal(request.token, null, JSON.stringify(request));
        assert.ok(!JSON.stringify(request).includes(running.token), `the token reached the other user: ${JSON.stringify(request)}`);
        // No stream and no report; the worker's script is what the holder's own page asks for to start
        // a worker of its own (the run's has a name that page cannot make).
        const stream = request.url.startsWith('/__kivo/events') && request.url !== '/__kivo/events-worker.js';
        assert.ok(!stream && request.url !== '/__kivo/listen', JSON.stringify(request));
      }
      // The worker tells that page nothing; on the channel it hears only sealed bytes.
      const heard = seen.filter((r) => r.url === '/__heard').map((r) => JSON.parse(r.body));
      assert.deepEqual(heard.filter((h) => h.what === 'worker'), []);
      for (const { data } of heard) {
        assert.match(data, /^\{"bytes":\[[\d,]+\]\}$/, data);
        assert.ok(!data.includes(running.token));
      }

      // The tunnel is back: the tab that stayed open goes on.
      await holder.stop();
      await way.open();
      await until(async () => (await noticeText(panel)) === '', async () => `the notice to go, it says ${await noticeText(panel)}`, 60_000);
      const stored = await panel.evaluate(() => window.__KIVO_INTERNALS__.invoke('get_user_preferences'));
      assert.equal(stored.preferences.clientProfile.locale, 'en');
      // The other user's page is still open in the reloaded tab, now of the run's origin again, with
      // the browser's session cookie: a page it fetches comes without the token.
      const fetched = await reloaded.evaluate(async () => {
        const answer = await fetch('/pet.html');
        return { status: answer.status, text: await answer.text() };
      });
      assert.equal(fetched.status, 200);
      assert.ok(!fetched.text.includes(running.token), 'the page the other user fetched carries the token');
      assert.ok(!fetched.text.includes('__KIVO_INTERNALS__'));
    });
  }
});
