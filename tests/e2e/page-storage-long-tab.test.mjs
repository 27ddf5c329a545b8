// A tab that stays open keeps handing its storage writes to the program, however many it makes:
// well past 64 KiB of writes (large keys, then hundreds of small ones) the last skin pick is still
// what the next run's pet wears, with one tab and with two. A write that does not get through is
// sent again, and the page says so meanwhile. A reload right after a write shows it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { homeWithProfile, invokeOn, keptBrowserSession, keptPageStorage, openSettingsHub, untilKept } from './own-host.mjs';

let dirs;
before(() => {
  dirs = homeWithProfile();
});
after(() => dirs?.remove());

const session = (use) => keptBrowserSession(dirs, use);

async function onboarded(running) {
  const saved = await invokeOn(running, 'save_user_preferences', {
    preferences: { schemaVersion: 2, onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 } },
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
}

const petSkin = async (browser, running) => {
  const pet = await browser.newPage();
  await pet.goto(`${running.base}/pet.html`);
  await pet.waitForSelector('.kivo-pet-box[data-skin]');
  return pet.getAttribute('.kivo-pet-box', 'data-skin');
};

/**
 * Makes the page write `large` values of about 10 KB under two keys, then `small` short ones, each
 * in a task of its own (so each goes to the program as a batch of its own).
 */
function writeMany(page, { tag, large = 24, small = 300 }) {
  return page.evaluate(async ({ tag, large, small }) => {
    const tick = () => new Promise((done) => setTimeout(done, 2));
    for (let i = 0; i < large; i += 1) {
      localStorage.setItem(`kivo_e2e_${tag}_large_${i % 2}`, `${i}:${'x'.repeat(10_000)}`);
      await tick();
    }
    for (let i = 0; i < small; i += 1) {
      localStorage.setItem(`kivo_e2e_${tag}_small`, String(i));
      await tick();
    }
  }, { tag, large, small });
}

async function pickSkin(page, skin) {
  await page.click('[data-testid="settings-tab-pet"]');
  await page.click(`[data-testid="skin-${skin}"]`);
  await page.waitForSelector(`[data-testid="skin-${skin}"][aria-checked="true"]`);
}

describe('a tab that stays open', () => {
  it('keeps every write past 64 KiB of them, and the last skin pick survives a restart', async () => {
    await session(async (browser, running) => {
      await onboarded(running);
      const { page, errors } = await openSettingsHub(browser, running);
      await pickSkin(page, 'qingci');
      await writeMany(page, { tag: 'one' });
      await pickSkin(page, 'jinli');
      await untilKept(dirs, 'kivo_pet_skin_v1', 'jinli');
      const kept = keptPageStorage(dirs).local;
      assert.equal(kept.kivo_e2e_one_small, '299');
      assert.match(kept.kivo_e2e_one_large_1, /^23:/);
      assert.equal(await page.locator('[data-testid="keeping-notice"]').count(), 0);
      assert.deepEqual(errors, []);
    });
    assert.equal(await session((browser, running) => petSkin(browser, running)), 'jinli');
  });

  it('keeps the writes of two tabs, in the order each made them', async () => {
    await session(async (browser, running) => {
      const first = await openSettingsHub(browser, running);
      const second = await openSettingsHub(browser, running);
      await Promise.all([writeMany(first.page, { tag: 'a' }), writeMany(second.page, { tag: 'b' })]);
      await pickSkin(first.page, 'classic');
      await untilKept(dirs, 'kivo_pet_skin_v1', 'classic');
      await writeMany(first.page, { tag: 'a', large: 25, small: 50 });
      await writeMany(second.page, { tag: 'b', large: 25, small: 250 });
      await pickSkin(second.page, 'qingci');
      await untilKept(dirs, 'kivo_pet_skin_v1', 'qingci');
      const kept = keptPageStorage(dirs).local;
      assert.deepEqual(
        [kept.kivo_e2e_a_small, kept.kivo_e2e_b_small, kept.kivo_e2e_a_large_0.slice(0, 3), kept.kivo_e2e_b_large_0.slice(0, 3)],
        ['49', '249', '24:', '24:'],
      );
    });
    assert.equal(await session((browser, running) => petSkin(browser, running)), 'qingci');
  });

  it('keeps the writes a tab makes as it goes away', async () => {
    await session(async (browser, running) => {
      const { page } = await openSettingsHub(browser, running);
      await page.evaluate(() => {
        localStorage.setItem('kivo_e2e_last_large', 'y'.repeat(30_000));
        localStorage.setItem('kivo_e2e_last', 'written');
      });
      await page.close();
      await untilKept(dirs, 'kivo_e2e_last', 'written');
      assert.equal(keptPageStorage(dirs).local.kivo_e2e_last_large.length, 30_000);
    });
  });

  // The reloaded page may be served before the goodbye of the one it replaces reaches the program.
  it('shows a write made right before a reload in the reloaded page', async () => {
    await session(async (browser, running) => {
      const { page } = await openSettingsHub(browser, running);
      const shown = [];
      for (let i = 0; i < 12; i += 1) {
        await page.evaluate((value) => localStorage.setItem('kivo_e2e_reloaded', value), `write ${i}`);
        await page.reload();
        shown.push(await page.evaluate(() => localStorage.getItem('kivo_e2e_reloaded')));
      }
      assert.deepEqual(shown, Array.from({ length: 12 }, (_, i) => `write ${i}`));
    });
  });

  it('sends a write that did not get through again, and says so until it did', async () => {
    await session(async (browser, running) => {
      const { page } = await openSettingsHub(browser, running);
      await page.route('**/__kivo/page-storage', (route) => route.abort('connectionrefused'));
      await pickSkin(page, 'jinli');
      const notice = page.locator('[data-testid="keeping-notice"]');
      await notice.waitFor();
      assert.match(await notice.textContent(), /(not saved for the next start yet|最近的更改尚未保存).*\(Failed to fetch\)/);
      assert.notEqual(keptPageStorage(dirs)?.local?.kivo_pet_skin_v1, 'jinli');
      await page.unroute('**/__kivo/page-storage');
      await untilKept(dirs, 'kivo_pet_skin_v1', 'jinli');
      await until(async () => (await notice.count()) === 0, 'the notice to go once the write got through');
    });
  });
});
