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

    const bubble = () => pet.textContent('.kivo-pet-speech').catch(() => '');
    const demo = await invokeOn(running, 'trigger_agent_status_demo', { status: 'done', agent: 'Claude Code' }, 'pet');
    assert.equal(demo.value, true, JSON.stringify(demo));
    await until(async () => (await bubble()) === '✦ Claude Code task complete!', 'the English bubble');

    const saved = await invokeOn(running, 'save_user_preferences', {
      preferences: { schemaVersion: 2, clientProfile: { locale: 'zh-CN' } }, changed: ['clientProfile.locale'],
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    await pet.waitForSelector('.kivo-pet-box[data-locale="zh-CN"]');
    await invokeOn(running, 'trigger_agent_status_demo', { status: 'waiting', agent: 'Claude Code' }, 'pet');
    await until(async () => (await bubble()) === '✦ Claude Code 等待你的确认～', 'the Chinese bubble');
  });
});
