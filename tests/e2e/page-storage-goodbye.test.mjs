// A tab closed right after a change: the batch on its way and the goodbye batch reach the program
// in either order, and the goodbye may be far larger than one keepalive request may carry. The
// kept value is the last one the page set, whatever arrived last. The first write is held (as a
// slow connection would) and delivered only after the tab is gone.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  homeWithProfile, keptBrowserSession, keptPageStorage, openSettingsHub, pastTheWizard, untilKept,
} from './own-host.mjs';
import { within } from './harness.mjs';

let dirs;
before(() => {
  dirs = homeWithProfile();
});
after(() => dirs?.remove());

async function pickSkin(page, skin) {
  await page.click('[data-testid="settings-tab-pet"]');
  await page.click(`[data-testid="skin-${skin}"]`);
  await page.waitForSelector(`[data-testid="skin-${skin}"][aria-checked="true"]`);
}

/** Holds the page's first page-storage write; resolves with its route once it is on its way. */
async function holdFirstWrite(page) {
  let release;
  const held = new Promise((done) => { release = done; });
  let first = true;
  await page.route('**/__kivo/page-storage', (route) => {
    if (!first) return route.continue().catch(() => {});
    first = false;
    return release(route);
  });
  return held;
}

/**
 * A skin pick written in one batch with a marker, so that the program's keeping the marker tells
 * that this batch has arrived.
 */
async function pickSkinWithMarker(page, skin) {
  await page.click('[data-testid="settings-tab-pet"]');
  await page.evaluate((pick) => {
    localStorage.setItem('kivo_e2e_marker', pick);
    document.querySelector(`[data-testid="skin-${pick}"]`).click();
  }, skin);
  await page.waitForSelector(`[data-testid="skin-${skin}"][aria-checked="true"]`);
}

const large = (tag) => `${tag}:${'z'.repeat(70_000)}`;

describe('a tab closed right after a change', () => {
  const cases = [
    {
      what: 'two skin picks',
      async steps(page) {
        await pickSkinWithMarker(page, 'qingci');
        await pickSkin(page, 'jinli');
      },
      kept: { kivo_pet_skin_v1: 'jinli' },
    },
    {
      what: 'a 70 KB write and a skin pick behind the write on its way',
      async steps(page) {
        await pickSkinWithMarker(page, 'qingci');
        await page.evaluate((value) => localStorage.setItem('kivo_e2e_large', value), large('second'));
        await pickSkin(page, 'jinli');
      },
      kept: { kivo_pet_skin_v1: 'jinli', kivo_e2e_large: large('second') },
    },
    {
      what: 'a 70 KB write on its way, then a skin pick and a smaller value for the same key',
      async steps(page) {
        await page.evaluate((value) => {
          localStorage.setItem('kivo_e2e_large', value);
          localStorage.setItem('kivo_e2e_marker', 'qingci');
        }, large('first'));
        await pickSkin(page, 'qingci');
        await page.evaluate(() => localStorage.setItem('kivo_e2e_large', 'small'));
        await pickSkin(page, 'jinli');
      },
      kept: { kivo_pet_skin_v1: 'jinli', kivo_e2e_large: 'small' },
    },
  ];
  for (const c of cases) {
    it(`keeps the last value the page set: ${c.what}`, async () => {
      await keptBrowserSession(dirs, async (browser, running) => {
        await pastTheWizard(running);
        const { page } = await openSettingsHub(browser, running);
        const held = holdFirstWrite(page);
        await c.steps(page);
        const first = await within(held, 'the page\'s first page-storage write');
        await page.close();
        for (const [key, value] of Object.entries(c.kept)) await untilKept(dirs, key, value);
        // Only now the first batch goes on to the program.
        await first.continue();
        await untilKept(dirs, 'kivo_e2e_marker', 'qingci');
        const local = keptPageStorage(dirs).local;
        assert.deepEqual(Object.fromEntries(Object.keys(c.kept).map((key) => [key, local[key]])), c.kept,
          'the batch that arrived last was the older one');
      });
    });
  }
});
