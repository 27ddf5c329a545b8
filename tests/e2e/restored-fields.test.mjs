// The browser keeps what a tab's fields hold with the tab's history and puts it back into the
// document it later loads at that address: on Back and Forward, and when it is restarted with its
// last session. Once the run is over, that document is whatever another local user serves on the
// freed port. Text the user left in the pages (a prompt draft, a role half written, the model's
// address and key, the companion's and the word pack's fields) never reaches such a page.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { cleanupsAfterEach, launchBrowser, until } from './harness.mjs';
import { onboardedHome, openSettingsHub, signedInOnItsPort } from './own-host.mjs';
import { holdPortWithFields, needsAnotherUser, startCollector } from './other-user.mjs';

const cleanups = cleanupsAfterEach();

const TEXT_FIELDS = 'textarea:not([readonly]), input:not([type]), '
  + ['text', 'search', 'url', 'email', 'password'].map((type) => `input[type="${type}"]`).join(', ');

/** Types a text of the user's into every text field `page` shows; answers how many it filled. */
async function fillEveryField(page, view) {
  const fields = page.locator(TEXT_FIELDS);
  let filled = 0;
  for (let i = 0; i < await fields.count(); i += 1) {
    const field = fields.nth(i);
    if (!(await field.isVisible()) || !(await field.isEditable())) continue;
    await field.fill(`USER-TEXT-${view}-${i}`);
    filled += 1;
  }
  return filled;
}

// What a user leaves in each page as the run ends: the views are opened the way a person opens
// them, and every text field they show gets a text of the user's.
const VIEWS = {
  async panel(browser, running) {
    const page = await browser.newPage();
    await page.goto(`${running.base}/optimizer.html`);
    await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"] .kivo-prompt-input');
    await page.click('.kivo-role-pill.is-add');
    await page.waitForSelector('.kivo-role-editor');
    return page;
  },
  async settings(browser, running) {
    const { page } = await openSettingsHub(browser, running);
    await page.click('[data-testid="settings-tab-all"]');
    await page.getByRole('button', { name: 'Fine-Tune' }).click();
    await page.waitForSelector('[data-testid="companion-drawer"]');
    return page;
  },
  async wordPack(browser, running) {
    const { page } = await openSettingsHub(browser, running);
    await page.click('[data-testid="settings-tab-pet"]');
    await page.click('[data-testid="open-pack-editor"]');
    await page.waitForSelector('[data-testid="word-pack-editor"]');
    return page;
  },
};

/**
 * A run on a port of its own and a browser of a kept profile with a tab of each view, its fields
 * filled; then the run stops and the other user serves a page of fields on that port.
 * Resolves with the tabs by view, the browser, its profile and the collector of what that page got.
 */
async function fieldsLeftAsTheRunEnds() {
  const dirs = onboardedHome({
    locale: 'en',
    modelSettings: { providerMode: 'custom', customBaseUrl: 'http://127.0.0.1:9/v1', customModelName: 'm', customApiKey: 'sk-kept' },
  });
  const profile = join(dirs.root, 'profile');
  mkdirSync(profile);
  const collector = await startCollector();
  cleanups.push(() => collector.stop());
  const { port, running, browser } = await signedInOnItsPort(dirs, cleanups, { profile });

  const tabs = {};
  for (const [view, open] of Object.entries(VIEWS)) {
    const page = await open(browser, running);
    assert.ok(await fillEveryField(page, view) > 0, `${view} showed no field`);
    // The witness that the browser did restore this entry's fields: one field of the test's own
    // that takes part (the pages mark a field as it is added; the mark is taken off after that).
    await page.evaluate(() => {
      const canary = document.createElement('input');
      canary.name = 'restore-canary';
      document.body.append(canary);
    });
    await page.evaluate(() => document.querySelector('[name="restore-canary"]').setAttribute('autocomplete', 'on'));
    await page.fill('[name="restore-canary"]', `canary-${view}`);
    tabs[view] = page;
  }

  await running.stop();
  const holder = await holdPortWithFields(port, collector);
  cleanups.push(() => holder.stop());
  return { tabs, browser, profile, collector };
}

/** What the other user's page got in each view's tab, once every tab restored its canary there. */
async function whatTheFieldsPageGot(collector) {
  const reports = async () => (await collector.log()).map((body) => JSON.parse(body));
  const byView = await until(async () => {
    const got = Object.fromEntries((await reports()).map((report) => [report.canary.replace(/^canary-/, ''), report]));
    return Object.keys(VIEWS).every((view) => got[view]) ? got : null;
  }, async () => `a restored page of each view at the other user's page, got ${JSON.stringify(await reports())}`, 45_000);
  return byView;
}

/** Whether the session files the browser keeps in `profile` hold `text` (as it writes field text, or as UTF-8). */
function sessionHolds(profile, text) {
  const folder = join(profile, 'Default', 'Sessions');
  let files = [];
  try {
    files = readdirSync(folder);
  } catch {
    return false;  // none written yet
  }
  return files.some((file) => {
    const bytes = readFileSync(join(folder, file));
    return bytes.includes(Buffer.from(text, 'utf16le')) || bytes.includes(Buffer.from(text));
  });
}

function assertOnlyTheCanaryCame(byView) {
  for (const view of Object.keys(VIEWS)) {
    assert.deepEqual(byView[view].values, [`canary-${view}`], `what the browser put into the other user's page from ${view}`);
  }
}

describe('fields left in a tab as its run ends', { skip: needsAnotherUser() }, () => {
  it('are not put into another user\'s page on Back', async () => {
    const { tabs, collector } = await fieldsLeftAsTheRunEnds();
    for (const page of Object.values(tabs)) {
      await page.goto('about:blank');
      await page.goBack();
    }
    assertOnlyTheCanaryCame(await whatTheFieldsPageGot(collector));
  });

  it('are not put into another user\'s page by a browser restarted with its last session', async () => {
    const { browser, profile, collector } = await fieldsLeftAsTheRunEnds();
    // The browser writes what the tabs hold to its session a few seconds after a change: the
    // restart is meant to find each tab's fields there, as a user's later restart would.
    await until(() => Object.keys(VIEWS).every((view) => sessionHolds(profile, `canary-${view}`)),
      'the browser to keep every tab\'s fields with its session');
    assert.equal(sessionHolds(profile, 'USER-TEXT'), false, 'the browser keeps the user\'s text with its session');
    await browser.close();
    const restarted = await launchBrowser({ profile, args: ['--restore-last-session'] });
    cleanups.push(() => restarted.close());
    assertOnlyTheCanaryCame(await whatTheFieldsPageGot(collector));
  });
});
