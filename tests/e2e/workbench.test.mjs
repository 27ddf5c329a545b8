// The workbench page in a plain browser, with no native side: the page senses its own keys and
// Kivo types along.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startStaticCopy, watchErrors } from './harness.mjs';

let browser;
let site;

before(async () => {
  site = await startStaticCopy();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

describe('workbench', () => {
  it('shows the panel beside Kivo and types along with the keys of its own page', async () => {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1100, height: 760 });
    const errors = watchErrors(page);
    await page.goto(`${site.base}/index.html`);
    // A first visit meets the onboarding in the panel, as in the application.
    await page.click('[data-testid="onboarding-skip"]');
    await page.waitForSelector('.kivo-prompt-input');
    await page.waitForSelector('.kivo-workbench-pet canvas');
    assert.equal(await page.evaluate(() => Boolean(window.__KIVO_INTERNALS__)), false);
    await page.click('.kivo-workbench-title');
    const typing = page.waitForFunction(
      () => document.querySelector('.kivo-workbench-motion.is-active')?.dataset.motion === 'typing',
      null, { timeout: 8000 },
    );
    for (let i = 0; i < 30; i += 1) {
      await page.keyboard.press('KeyA');
      await page.waitForTimeout(60);
    }
    await typing;
    if (process.env.KIVO_E2E_SHOT) await page.screenshot({ path: process.env.KIVO_E2E_SHOT });
    await page.click('[data-motion="pat"]');
    await page.waitForFunction(() => document.querySelector('.kivo-workbench-motion.is-active')?.dataset.motion === 'pat');
    assert.deepEqual(errors.filter((e) => !/Failed to load resource/.test(e)), []);
  });
});
