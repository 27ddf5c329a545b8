// A pet tab and a panel tab write the same storage key in turn, and a batch of the first reaches
// the program only after the second tab's later write was kept (a busy machine, a batch sent
// again): what the program keeps, and so what the next run's pages start from, is the write made
// last. The next run's page reads it back.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, signIn, until, watchErrors } from './harness.mjs';
import { keptPageStorage, onboardedHome, startHost, untilKept } from './own-host.mjs';

const KEY = 'kivo.e2e.turns';

// Holds this tab's storage batches from now on (the one that carries `KEY` among them: what the
// page sends is sealed, so the test does not pick by its text) until the test lets them go; the
// write itself is made at once in the page.
function holdBatches(page) {
  return page.evaluate(() => {
    const send = window.fetch;
    window.__held = [];
    window.fetch = (url, init) => {
      if (!String(url).includes('/__kivo/page-storage')) return send(url, init);
      return new Promise((release) => window.__held.push(release)).then(() => {
        const sent = send(url, init);
        window.__sent = sent.then((response) => response.status);
        return sent;
      });
    };
  });
}

async function openTab(browser, running, window) {
  const page = await browser.newPage();
  const errors = watchErrors(page);
  await page.goto(`${running.base}/${window}.html`);
  await page.waitForSelector(window === 'pet' ? '.kivo-pet-box[data-skin]' : '.kivo-prompt-input');
  return { page, errors };
}

const write = (page, value) => page.evaluate(([key, v]) => localStorage.setItem(key, v), [KEY, value]);

describe('two tabs writing one key', () => {
  it('keep the write made last, however late the other tab\'s batch arrives', async () => {
    const dirs = onboardedHome({ locale: 'en' });
    let running = await startHost(dirs);
    const browser = await launchBrowser();
    try {
      await signIn(browser, running);
      const pet = await openTab(browser, running, 'pet');
      const panel = await openTab(browser, running, 'optimizer');

      // Turns as in use, 8 KB each, ending with the pet's: all kept in order.
      for (let turn = 0; turn < 6; turn += 1) {
        await write(turn % 2 ? panel.page : pet.page, `${turn}:${'x'.repeat(8192)}`);
        await new Promise((done) => setTimeout(done, 60));
      }
      await untilKept(dirs, KEY, `5:${'x'.repeat(8192)}`);

      // The pet's next write is made first but held on its way; the panel's, made after it, is kept.
      await holdBatches(pet.page);
      await write(pet.page, 'pet, made first');
      await until(() => pet.page.evaluate(() => window.__held.length >= 1), 'the pet tab\'s batch to be held');
      await new Promise((done) => setTimeout(done, 20));
      await write(panel.page, 'panel, made last');
      await untilKept(dirs, KEY, 'panel, made last');

      // The pet's batch arrives now: answered, and the later write still stands.
      await pet.page.evaluate(() => window.__held.forEach((release) => release()));
      assert.equal(await until(() => pet.page.evaluate(() => window.__sent), 'the held batch\'s answer'), 200);
      assert.equal(keptPageStorage(dirs).local[KEY], 'panel, made last');

      // The next run's page starts from it.
      await browser.close();
      await running.stop();
      running = await startHost(dirs);
      const again = await launchBrowser();
      try {
        await signIn(again, running);
        const next = await openTab(again, running, 'pet');
        assert.equal(await next.page.evaluate((key) => localStorage.getItem(key), KEY), 'panel, made last');
        for (const tab of [pet, panel, next]) assert.deepEqual(tab.errors, []);
      } finally {
        await again.close();
      }
    } finally {
      await browser.close().catch(() => {});
      await running.stop();
      dirs.remove();
    }
  });
});
