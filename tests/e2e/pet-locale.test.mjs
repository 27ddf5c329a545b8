// A browser that opens only the pet page speaks the stored preferences' locale: no panel page has
// copied it into this browser's page storage, and none needs to.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { bridgeHostAndBrowser, invokeOn, onboardedHome } from './own-host.mjs';

let setup;
let running;
let browser;

before(async () => {
  // A fresh browser profile: its page storage has never seen a panel page.
  setup = await bridgeHostAndBrowser(onboardedHome({ locale: 'en' }));
  ({ running, browser } = setup);
});

after(async () => {
  await setup?.close();
});

describe('the pet page alone', () => {
  it('shows English bubbles for the stored "en" and follows a stored change', async () => {
    const pet = await browser.newPage();
    await pet.goto(`${running.base}/pet.html`);
    await pet.waitForSelector('.kivo-pet-box[data-locale="en"]');
    assert.equal(await pet.evaluate(() => localStorage.getItem('kivo_locale_v1')), null);

    let seen = '';
    const bubble = async () => (seen = await pet.textContent('.kivo-pet-speech').catch(() => ''));
    // The page shows its locale before the program has its report of the events it listens to (the
    // two go on at once as it starts): a status sent in between reaches no listener, so the status
    // goes again every two seconds until its bubble shows.
    const statusShows = async (status, text, what) => {
      let sentAt = 0;
      await until(async () => {
        if (Date.now() - sentAt >= 2000) {
          sentAt = Date.now();
          const demo = await invokeOn(running, 'trigger_agent_status_demo', { status, agent: 'Claude Code' }, 'pet');
          assert.equal(demo.value, true, JSON.stringify(demo));
        }
        return (await bubble()) === text;
      }, () => `${what} (the bubble read ${JSON.stringify(seen)})`);
    };
    await statusShows('done', '✦ Claude Code task complete!', 'the English bubble');

    const saved = await invokeOn(running, 'save_user_preferences', {
      preferences: { schemaVersion: 2, clientProfile: { locale: 'zh-CN' } }, changed: ['clientProfile.locale'],
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    await pet.waitForSelector('.kivo-pet-box[data-locale="zh-CN"]');
    await statusShows('waiting', '✦ Claude Code 等待你的确认～', 'the Chinese bubble');
  });
});
