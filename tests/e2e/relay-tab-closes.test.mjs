// Without shared workers one tab runs the event stream for the others. When it closes while another
// tab optimizes, the pieces of the rewrite sent before the next tab took the stream over never reach
// the optimizing tab: it must not show what did arrive as if it were the whole rewrite. It says the
// rewrite was cut off, and the next rewrite, over the new stream, is shown whole.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { heardIn, launchBrowser, listenIn, readEvents, signIn, until, watchErrors } from './harness.mjs';
import { homeWithModel, startHost } from './own-host.mjs';
import { startChatServer } from './chat-server.mjs';

const released = () => {
  let release;
  const promise = new Promise((done) => { release = done; });
  return { promise, release };
};

describe('a rewrite whose relaying tab closes', () => {
  it('is said to be cut off, not shown with words missing; the next one is whole', async () => {
    const chat = await startChatServer();
    const dirs = homeWithModel(chat);
    const running = await startHost(dirs);
    const browser = await launchBrowser();
    // The optimizer window's events as a tool reads them, outside the pages' hub: the test knows
    // when the program sent a piece.
    const tool = await readEvents('optimizer', running);
    try {
      await signIn(browser, running);
      await browser.addInitScript(() => { delete window.SharedWorker; });
      const streams = [];
      // The stream of the hub that takes over waits until the test lets it open.
      const takeover = released();
      await browser.route((url) => url.pathname === '/__kivo/events' && url.searchParams.has('hub'), async (route) => {
        streams.push(route.request().url());
        if (streams.length > 1) await takeover.promise;
        await route.continue();
      });

      const relay = await browser.newPage();
      await relay.goto(`${running.base}/pet.html`);
      await relay.waitForSelector('.kivo-pet-box[data-skin]');
      const panel = await browser.newPage();
      const errors = watchErrors(panel);
      await panel.goto(`${running.base}/optimizer.html`);
      await panel.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');
      await listenIn(panel, 'kivo://relay-probe');
      assert.equal(streams.length, 1, 'the first tab runs the only stream');

      const third = released();
      const rest = released();
      const role = '@role:general_structurer|Writer\n';
      chat.enqueue({ pieces: [role, 'First part.\n', 'Second part.\n', 'Third part.\n', 'Fourth part.\n'], holds: { 3: third.promise, 4: rest.promise } });
      await panel.fill('.kivo-prompt-input', 'write it in four parts');
      await panel.click('.kivo-generate-btn');
      const output = () => panel.evaluate(() => document.querySelector('.kivo-output-text')?.textContent ?? '');
      const error = () => panel.evaluate(() => document.querySelector('.kivo-error-bar')?.textContent ?? null);
      await until(async () => (await output()).includes('Second part.'), async () => `the first pieces, saw ${JSON.stringify(await output())}`);

      // The relaying tab closes; a piece goes out before the next tab's stream is open.
      await relay.close();
      await until(() => streams.length === 2, 'the panel to take the stream over');
      third.release();
      const sentPieces = () => tool.events.filter((e) => e.event === 'kivo://optimize-stream' && e.payload.delta.includes('Third'));
      await until(() => sentPieces().length === 1, 'the program to send the third piece');
      takeover.release();
      await until(async () => {
        await panel.evaluate(() => window.__KIVO_INTERNALS__.emit('kivo://relay-probe', 1));
        return (await heardIn(panel, 'kivo://relay-probe')).length > 0;
      }, 'the panel to get events over the new stream');
      rest.release();

      await until(async () => (await error()) !== null, async () => `the panel to end the rewrite, shows ${JSON.stringify(await output())}`);
      assert.equal(await error(), 'The rewrite was cut off on its way to this page: part of it did not arrive, so it is not shown. Optimize again.');
      assert.equal(await output(), '');
      assert.equal(await panel.isDisabled('.kivo-generate-btn'), false);

      // Over the new stream a rewrite comes whole.
      chat.enqueue({ pieces: [role, 'One.\n', 'Two.\n', 'Three.\n'] });
      await panel.click('.kivo-generate-btn');
      const whole = (text) => ['One.', 'Two.', 'Three.'].every((part) => text.includes(part));
      await until(async () => whole(await output()) && !(await panel.isDisabled('.kivo-generate-btn')),
        async () => `the whole rewrite, shows ${JSON.stringify(await output())} and ${JSON.stringify(await error())}`);
      assert.equal(await error(), null);
      assert.deepEqual(errors, []);
    } finally {
      await tool.stop();
      await browser.close();
      await running.stop();
      await chat.close();
      dirs.remove();
    }
  });
});
