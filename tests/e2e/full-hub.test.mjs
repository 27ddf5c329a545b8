// A browser's shared event stream holds places for 256 pages. Pages that went without their
// goodbye (here: 255 that joined, reported and then fell silent, as crashed tabs do) must not keep
// a new tab from its events: the new tab is refused at first and says so, and once the silent ones
// missed their pings their places are freed, the tab asks again, its notice goes and its events come.
// Meanwhile Optimize in the refused tab asks no model and says why, rather than blame the model.
import { createHmac } from 'node:crypto';
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { heardIn, launchBrowser, listenIn, signIn, until, watchErrors } from './harness.mjs';
import { homeWithModel, startHost } from './own-host.mjs';
import { startChatServer } from './chat-server.mjs';

const SILENT = 255;

// The name the run's pages give their shared worker: made from the run's key, which only its pages hold.
const workerNameOf = (runKey) => `kivo-events-${createHmac('sha256', runKey).update('kivo-events-worker').digest('hex').slice(0, 32)}`;

// From `page`, `count` more pages of the hub that each report once and then never answer.
const silentPages = async (page, count) => {
  const runKey = await page.evaluate(() => document.documentElement.outerHTML.match(/var runKey = "([0-9a-f]+)"/)[1]);
  return page.evaluate(silentJoins, { n: count, name: workerNameOf(runKey) });
};
const silentJoins = async ({ n, name }) => {
  const token = document.documentElement.outerHTML.match(/var token = "([0-9a-f]+)"/)[1];
  const joined = [];
  for (let i = 0; i < n; i += 1) {
    const document = `silent-${i}`;
    const port = new SharedWorker('/__kivo/events-worker.js', name).port;
    joined.push(new Promise((done) => {
      port.onmessage = async (message) => {
        if (message.data?.type !== 'attached') return;
        port.onmessage = null;  // from now on it answers nothing
        const answer = await fetch('/__kivo/listen', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': token },
          body: JSON.stringify({ document, seq: 1, events: ['kivo://full-hub'], hub: message.data.hub, window: 'pet' }),
        }).then((r) => r.json());
        port.postMessage({ type: 'alive', document, seq: 1, token });
        done(answer.ok);
      };
    }));
    port.postMessage({ type: 'join', token, document });
  }
  return (await Promise.all(joined)).every(Boolean);
};

describe('a full shared event stream', () => {
  it('refuses a new tab aloud, then frees the places of pages gone silent and carries its events', async () => {
    const chat = await startChatServer();
    const dirs = homeWithModel(chat);
    const running = await startHost(dirs);
    const browser = await launchBrowser();
    try {
      await signIn(browser, running);
      const first = await browser.newPage();
      const firstErrors = watchErrors(first);
      await first.goto(`${running.base}/pet.html`);
      await first.waitForSelector('.kivo-pet-box[data-skin]');
      await listenIn(first, 'kivo://full-hub');
      assert.equal(await silentPages(first, SILENT), true);

      const late = await browser.newPage();
      const lateErrors = watchErrors(late);
      await late.goto(`${running.base}/optimizer.html`);
      const notice = late.locator('[data-testid="events-notice"]');
      await notice.waitFor({ timeout: 20000 });
      assert.match(await notice.textContent(), /gets no updates.*too many pages share this event stream/);
      assert.ok(lateErrors.some((e) => e.includes('this page gets no events')), lateErrors.join('\n'));

      // Optimize cannot get its answer here: the model is not asked, and the error says why.
      await late.fill('.kivo-prompt-input', 'a prompt in a refused tab');
      await late.click('.kivo-generate-btn');
      const bar = late.locator('.kivo-error-bar');
      await bar.waitFor();
      assert.match(await bar.textContent(), /^This tab gets no updates from KivoTovli.*\(too many pages share this event stream\)$/);
      assert.equal(chat.requests.length, 0);

      // Three missed pings (10 s apart) and the tab's next try (its pauses: 1, 2, 4, 8, 16, 30 s).
      await notice.waitFor({ state: 'detached', timeout: 120000 });
      await listenIn(late, 'kivo://full-hub');
      await late.evaluate(() => window.__KIVO_INTERNALS__.emit('kivo://full-hub', 1));
      await until(async () => (await heardIn(late, 'kivo://full-hub')).length === 1, 'the late tab to get the event');
      await until(async () => (await heardIn(first, 'kivo://full-hub')).length === 1, 'the first tab to get the event');
      assert.deepEqual(firstErrors, []);
    } finally {
      await browser.close();
      await running.stop();
      await chat.close();
      dirs.remove();
    }
  });
});
