// Two panel tabs that each add a role about 100 ms apart, one of them on a busy line whose answers
// come late: the stored record keeps what the later save made of it, and both tabs then show
// exactly the roles the record holds, without a reload.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, signIn, until, watchErrors } from './harness.mjs';
import { invokeOn, onboardedHome, startHost } from './own-host.mjs';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function openPanel(browser, running) {
  const page = await browser.newPage();
  const errors = watchErrors(page);
  await page.goto(`${running.base}/optimizer.html`);
  await page.waitForSelector('.kivo-glass-panel[aria-busy="false"] .kivo-prompt-input');
  return { page, errors };
}

// The answers to this tab's calls, its preference saves among them, arrive `ms` late (what a page
// sends is sealed, so the test does not pick the saves by their text); each call is made at once.
function answerSavesLate(page, ms) {
  return page.evaluate((delay) => {
    const send = window.fetch;
    window.fetch = async (url, init) => {
      const response = await send(url, init);
      if (String(url).includes('/__kivo/invoke')) await new Promise((done) => setTimeout(done, delay));
      return response;
    };
  }, ms);
}

// Opens the role editor with a name typed; `save` clicks its save button.
async function draftRole(page, name) {
  await page.click('.kivo-role-pill.is-add');
  await page.locator('.kivo-role-editor input').first().fill(name);
  return () => page.evaluate(() => document.querySelector('.kivo-role-editor .kivo-primary-btn').click());
}

const shownRoles = (page) =>
  page.$$eval('.kivo-role-pill[data-role^="custom_"]', (pills) => pills.map((pill) => pill.textContent.trim()).sort());

describe('roles saved from two tabs at once', () => {
  it('leave both tabs showing the roles the record holds', async () => {
    const dirs = onboardedHome({ locale: 'en' });
    const browser = await launchBrowser();
    const running = await startHost(dirs);
    const storedRoles = async () =>
      ((await invokeOn(running, 'get_user_preferences')).value.preferences.clientProfile?.customPersonas ?? [])
        .map((role) => role.labelEn).sort();
    try {
      await signIn(browser, running);
      const a = await openPanel(browser, running);
      const b = await openPanel(browser, running);
      await answerSavesLate(b.page, 600);
      const saveA = await draftRole(a.page, 'Alpha');
      const saveB = await draftRole(b.page, 'Bravo');

      await saveB();
      await sleep(100);
      await saveA();

      // Both saves stored (the later one decides what the record holds) and answered.
      await until(async () => (await storedRoles()).includes('Alpha'), 'the later save to be stored');
      await sleep(1500);
      const stored = await storedRoles();
      for (const [name, tab] of [['A', a], ['B', b]]) {
        let shown = null;
        await until(async () => {
          shown = await shownRoles(tab.page);
          return JSON.stringify(shown) === JSON.stringify(stored);
        }, () => `tab ${name} to show the stored roles ${JSON.stringify(stored)}, it shows ${JSON.stringify(shown)}`, 5000);
        assert.deepEqual(tab.errors, []);
      }
      assert.deepEqual(await storedRoles(), stored);
    } finally {
      await browser.close();
      await running.stop();
      dirs.remove();
    }
  });
});
