// Many tabs of one run open in one browser: Chromium holds at most six connections per host, so
// the pages must not each hold an event stream of their own. With eight tabs (pet and panel pages)
// every tab loads, a change made in the first is kept, every page gets the events it listens to
// (those aimed at one window by that window's pages alone) and calls answer.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { heardIn, launchBrowser, listenIn, signIn, until, watchErrors } from './harness.mjs';
import { onboardedHome, openSettingsHub, startHost, untilKept } from './own-host.mjs';

const TABS = 8;

const heard = heardIn;

describe('eight tabs of one run', () => {
  it('all load, keep the first tab\'s changes, get their events and answer calls', async () => {
    const dirs = onboardedHome({ locale: 'zh-CN' });
    const running = await startHost(dirs);
    const browser = await launchBrowser();
    const onDisk = () => JSON.parse(readFileSync(join(dirs.appConfig, 'user_preferences.json'), 'utf8'));
    try {
      await signIn(browser, running);
      const first = await openSettingsHub(browser, running);
      const tabs = [{ page: first.page, window: 'optimizer', errors: first.errors }];
      for (let i = 1; i < TABS; i += 1) {
        const page = await browser.newPage();
        const errors = watchErrors(page);
        const window = i % 2 === 1 ? 'pet' : 'optimizer';
        await page.goto(`${running.base}/${window}.html`);
        await page.waitForSelector(window === 'pet' ? '.kivo-pet-box[data-skin]' : '.kivo-prompt-input');
        tabs.push({ page, window, errors });
      }

      // A skin pick and a language switch in the first tab are kept.
      await first.page.click('.kivo-lang-toggle');
      await first.page.click('[data-testid="settings-tab-pet"]');
      await first.page.click('[data-testid="skin-jinli"]');
      await untilKept(dirs, 'kivo_pet_skin_v1', 'jinli');
      await until(() => onDisk().clientProfile?.locale === 'en', 'the language switch to be stored');

      // An event for every page reaches all eight; one aimed at the pet window its pages alone.
      for (const { page } of tabs) {
        await listenIn(page, 'kivo://many-tabs-all');
        await listenIn(page, 'kivo://many-tabs-pet');
      }
      const last = tabs[TABS - 1].page;
      await last.evaluate(() => window.__KIVO_INTERNALS__.emit('kivo://many-tabs-all', 1));
      await last.evaluate(() => window.__KIVO_INTERNALS__.invoke('plugin:event|emit_to',
        { target: 'pet', event: 'kivo://many-tabs-pet', payload: 2 }));
      const allHeard = (count) => until(async () => {
        for (const { page } of tabs) if ((await heard(page, 'kivo://many-tabs-all')).length !== count) return false;
        return true;
      }, async () => `every tab to get ${count} event(s) for all, got ${
        JSON.stringify(await Promise.all(tabs.map(({ page }) => heard(page, 'kivo://many-tabs-all'))))}`);
      await allHeard(1);
      // Events reach a page in the order emitted: once the next one is there, the pet event is
      // wherever it goes.
      await first.page.evaluate(() => window.__KIVO_INTERNALS__.emit('kivo://many-tabs-all', 3));
      await allHeard(2);
      for (const [index, { page, window }] of tabs.entries()) {
        assert.deepEqual(await heard(page, 'kivo://many-tabs-pet'), window === 'pet' ? [2] : [], `tab ${index} (${window})`);
      }

      // The eighth tab's call answers with what the first one stored.
      const stored = await last.evaluate(() => window.__KIVO_INTERNALS__.invoke('get_user_preferences'));
      assert.equal(stored.preferences.clientProfile.locale, 'en');
      for (const { errors } of tabs) assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await running.stop();
      dirs.remove();
    }
  });
});
