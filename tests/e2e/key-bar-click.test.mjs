// The key field of the main view must not move Optimize away under a click: with the hosted
// provider and no key, the user types the key into the field the panel asks for and clicks
// Optimize once with a real mouse; that one click generates, with the whole key.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, launchBrowser, savePreferences, until, watchErrors } from './harness.mjs';
import { startChatServer } from './chat-server.mjs';
import { routeOptimizeRequests } from './optimize-route.mjs';

let browser;
let chat;
before(async () => {
  chat = await startChatServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await chat?.close();
});

describe('the key field of the main view', () => {
  it('lets the first click on Optimize after the key generate', async () => {
    await savePreferences({ clientProfile: { locale: 'en', modelSettings: { providerMode: 'deepseek' } } });
    const page = await browser.newPage();
    const errors = watchErrors(page);
    // The hosted provider is not reachable from here: its request is sent to the scripted server
    // instead, key and all, so the test sees what went out and nothing leaves the machine.
    const sent = await routeOptimizeRequests(page, () => chat.base);
    await page.goto(`${host.base}/optimizer.html`);
    await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');

    await page.fill('.kivo-prompt-input', 'make this prompt better');
    await page.click('.kivo-generate-btn');
    await page.waitForFunction(() => document.activeElement?.matches('.kivo-key-bar input'));
    const key = 'sk-typed-then-one-click';
    await page.keyboard.type(key, { delay: 10 });

    // One press and release where the button is, as a hand on a mouse does it.
    const box = await page.locator('.kivo-generate-btn').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.up();

    await until(() => chat.requests.length === 1, 'the first click to send the request');
    assert.equal(sent.length, 1);
    // The key goes along while its save is on its way; once stored, the request names it instead.
    const { apiKey, storedKey } = sent[0];
    assert.ok(apiKey === key || (apiKey === '' && storedKey === 'deepseekApiKey'), JSON.stringify({ apiKey, storedKey }));
    assert.equal(chat.requests[0].headers.authorization, `Bearer ${key}`);
    let shown = null;
    await until(async () => {
      shown = await page.evaluate(() => ({
        output: document.querySelector('.kivo-output-text')?.textContent ?? null,
        error: document.querySelector('.kivo-error-bar')?.textContent ?? null,
      }));
      return shown.output?.startsWith('ok');
    }, () => `the answer to be shown, saw ${JSON.stringify(shown)}`);
    // Generating took the bar away, once the click had landed.
    assert.equal(await page.locator('.kivo-key-bar').count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
