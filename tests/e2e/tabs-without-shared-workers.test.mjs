// A browser without shared workers (or a setting that turns them off): the pages still share one
// event stream, run by one of them, so Chromium's six connections per host are not all held by
// streams. Eight tabs load, get the events they listen to, and answer calls; when the tab that runs
// the stream closes, another takes over and the events still come.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { heardIn, launchBrowser, listenIn, signIn, until, watchErrors } from './harness.mjs';
import { onboardedHome, startHost } from './own-host.mjs';

const TABS = 8;

const heard = async (page, event) => (await heardIn(page, event)).length;

describe('tabs of a browser without shared workers', () => {
  it('all load, share one stream, get their events, and keep getting them when its tab closes', async () => {
    const dirs = onboardedHome({ locale: 'en' });
    const running = await startHost(dirs);
    const browser = await launchBrowser();
    try {
      await signIn(browser, running);
      await browser.addInitScript(() => { delete window.SharedWorker; });
      const streams = [];
      browser.on('request', (request) => { if (request.url().includes('/__kivo/events?')) streams.push(request.url()); });
      const tabs = [];
      for (let i = 0; i < TABS; i += 1) {
        const page = await browser.newPage();
        const errors = watchErrors(page);
        const window = i % 2 ? 'pet' : 'optimizer';
        await page.goto(`${running.base}/${window}.html`, { timeout: 20000 });
        await page.waitForSelector(window === 'pet' ? '.kivo-pet-box[data-skin]' : '.kivo-prompt-input', { timeout: 20000 });
        assert.equal(await page.evaluate(() => typeof SharedWorker), 'undefined');
        await listenIn(page, 'kivo://no-worker');
        tabs.push({ page, errors });
      }
      assert.equal(streams.length, 1, streams.join('\n'));
      assert.match(streams[0], /\/__kivo\/events\?hub=/);

      const emit = (n) => tabs.at(-1).page.evaluate((v) => window.__KIVO_INTERNALS__.emit('kivo://no-worker', v), n);
      const allHeard = (count, alive) => until(async () => {
        for (const { page } of alive) if ((await heard(page, 'kivo://no-worker')) !== count) return false;
        return true;
      }, `every open tab to get ${count} event(s)`);
      await emit(1);
      await allHeard(1, tabs);

      // The first tab runs the stream; it closes, another takes over and every tab joins it again.
      await tabs[0].page.close();
      const left = tabs.slice(1);
      await until(() => streams.length === 2, 'another tab to open the stream');
      await until(async () => {
        await emit(2);
        for (const { page } of left) if ((await heard(page, 'kivo://no-worker')) < 2) return false;
        return true;
      }, 'the tabs left to get events again');
      const stored = await left.at(-1).page.evaluate(() => window.__KIVO_INTERNALS__.invoke('get_user_preferences'));
      assert.equal(stored.preferences.clientProfile.locale, 'en');
      for (const { errors } of tabs) assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await running.stop();
      dirs.remove();
    }
  });
});
