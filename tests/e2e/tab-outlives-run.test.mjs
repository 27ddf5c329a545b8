// A tab left open while the program stops, and another local user who takes the port at once and
// answers every call as if it were the program: the tabs say at once that the run is over, and
// whatever the user does in them, nothing with a key, a prompt, a field's text, a storage write or
// the token goes to that user, and no script comes from that user. What the user typed stays in the tab.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cleanupsAfterEach, listensSettled, until } from './harness.mjs';
import { needsAnotherUser, takePortWhenFree } from './other-user.mjs';
import { onboardedHome, openSettingsHub, signedInOnItsPort, untilNotice } from './own-host.mjs';

const cleanups = cleanupsAfterEach();

const KEY = 'sk-kept-key-of-the-user';
const NEW_KEY = 'sk-typed-after-the-stop';
const PROMPT = 'a private draft typed after the stop';
const over = /restarted or closed after this tab was opened/;

describe('a tab that outlives its run', { skip: needsAnotherUser() }, () => {
  it('sends nothing to another user who takes the port, and says at once that the run is over', async () => {
    const dirs = onboardedHome({
      locale: 'en',
      modelSettings: { providerMode: 'custom', customBaseUrl: 'http://127.0.0.1:9/v1', customModelName: 'm', customApiKey: KEY },
    });
    const { port, running, browser } = await signedInOnItsPort(dirs, cleanups);
    const panel = await browser.newPage();
    await panel.goto(`${running.base}/optimizer.html`);
    await panel.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');
    const { page: settings } = await openSettingsHub(browser, running);
    for (const page of [panel, settings]) await listensSettled(page);

    const impostor = await takePortWhenFree(port);
    cleanups.push(() => impostor.stop());
    await running.stop();
    await until(async () => (await impostor.log()).bound, 'the other user to take the port');

    // Nothing in the tabs asks the port anything: the notice comes from the stream's end alone
    // (the other user answers every call, and would never be taken for a run that is over).
    for (const page of [panel, settings]) await untilNotice(page, over);

    await panel.fill('.kivo-prompt-input', PROMPT);
    await panel.click('.kivo-generate-btn');
    await panel.waitForSelector('.kivo-error-bar');
    await settings.click('.kivo-model-card .kivo-chip-btn');
    await settings.waitForSelector('.kivo-model-card .kivo-conn-status.is-err');
    await settings.fill('.kivo-model-card input[type="password"]', NEW_KEY);
    // What a page shows only when asked comes with the page: opening it fetches no script from the port.
    await settings.click('[data-testid="settings-tab-pet"]');
    await settings.click('.kivo-companion-preview summary');
    await settings.waitForSelector('.kivo-companion-preview .kivo-preview-take');
    // The tabs keep asking the port whether the run is back; one more question after all of the
    // above shows the tabs went on running (and sending, had they sent anything).
    const acted = Date.now();
    await until(async () => (await impostor.log()).seen.some((r) => r.at > acted && r.url === '/__kivo/prove'),
      'a tab to ask the port again after the user acted', 45_000);  // the pause between questions grows to 30 s
    assert.equal(await panel.inputValue('.kivo-prompt-input'), PROMPT, 'the draft stays in the tab');
    await panel.close({ runBeforeUnload: true });
    await settings.close({ runBeforeUnload: true });

    const { seen } = await impostor.log();
    const text = JSON.stringify(seen);
    for (const secret of [KEY, NEW_KEY, PROMPT, running.token]) assert.ok(!text.includes(secret), `${secret} reached the other user`);
    // Challenges, and the images a page draws later (the holder may show pictures of its own, no code).
    for (const request of seen) {
      assert.equal(request.token, null, JSON.stringify(request));
      if (request.method === 'GET' && /^\/[\w/-]+\.(webp|png)$/.test(request.url)) continue;
      assert.equal(`${request.method} ${request.url}`, 'POST /__kivo/prove', JSON.stringify(request));
      assert.match(request.body, /^\{"challenge":"[0-9a-f]{32}"\}$/);
    }
  });
});
