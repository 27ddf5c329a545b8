// The optimizer panel against a scripted chat-completions server: streamed rewrite, triage and
// fidelity bars, append, copy, errors and the connection test.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { answered, browserClipboard, host, invokeAs, launchBrowser, savePreferences, simState, watchErrors } from './harness.mjs';
import { startChatServer } from './chat-server.mjs';

let browser;
let chat;
let page;
let errors;

const modelSettings = () => ({
  providerMode: 'custom',
  deepseekApiKey: '',
  customBaseUrl: chat.base,
  customModelName: 'scripted-model',
  customApiKey: 'sk-e2e',
});

before(async () => {
  chat = await startChatServer();
  browser = await launchBrowser();
  await savePreferences({
    magicOptimize: { triageMode: 'on' },
    clientProfile: { locale: 'en', modelSettings: modelSettings() },
  });
  page = await browser.newPage();
  errors = watchErrors(page);
  await page.goto(`${host.base}/optimizer.html`);
  await page.waitForSelector('.kivo-prompt-input');
  await page.waitForSelector('.kivo-glass-panel[data-locale="en"]');
});
after(async () => {
  await browser?.close();
  await chat?.close();
});

const outputText = () => page.textContent('.kivo-output-text');

async function generate(prompt) {
  await page.fill('.kivo-prompt-input', prompt);
  await page.click('.kivo-generate-btn');
}

describe('optimizer panel', () => {
  it('streams the rewrite progressively, with triage and fidelity bars', async () => {
    const body = ['# Task\n', 'Write a command-line tool ', 'that reads its input file ', 'and prints a summary.\n'];
    chat.enqueue({
      pieces: ['@role:software_architect|Rust CLI Architect\n', '@triage:Build a Rust CLI|which OS\n', ...body],
      delayMs: 250,
    });
    await generate('please build a rust cli that reads src/main.rs and ships with --release');

    // The first words appear while the answer is still coming.
    await page.waitForFunction(() => document.querySelector('.kivo-output-text')?.textContent.startsWith('# Task'));
    assert.equal(await page.isDisabled('.kivo-generate-btn'), true);
    assert.notEqual(await outputText(), body.join('').trim());

    await page.waitForFunction(() => !document.querySelector('.kivo-generate-btn').disabled);
    // Deep mode (the default of this role) adds the engine's protocol appendix after the answer.
    assert.ok((await outputText()).startsWith(body.join('')), await outputText());
    assert.equal(await page.textContent('.kivo-role-badge'), 'Matched: Rust CLI Architect');
    assert.match(await page.textContent('.kivo-triage-bar'), /^✦ Cleaned intent: Build a Rust CLI/);
    assert.match(await page.textContent('.kivo-triage-bar'), /Open ambiguity: which OS/);
    const fidelity = await page.textContent('.kivo-fidelity-bar span');
    assert.match(fidelity, /^Omitted hard token\(s\): /);
    assert.match(fidelity, /`src\/main\.rs`/);
    assert.match(fidelity, /`--release`/);

    const request = chat.requests.at(-1);
    assert.equal(request.url, '/v1/chat/completions');
    assert.equal(request.headers.authorization, 'Bearer sk-e2e');
    assert.equal(request.body.model, 'scripted-model');
    assert.equal(request.body.stream, true);
  });

  it('appends the lost tokens and copies the result to the browser\'s clipboard', async () => {
    const before = (await simState()).value.pasteboard;
    await page.click('.kivo-fidelity-append');
    await page.waitForSelector('.kivo-fidelity-bar', { state: 'detached' });
    const repaired = await outputText();
    assert.match(repaired, /# Preserved Hard Constraints\n- Strictly preserve .*`src\/main\.rs`/);
    assert.match(repaired, /`--release`\.$/);

    await page.click('.kivo-copy-btn', { modifiers: ['Alt'] });
    await page.waitForFunction(
      () => document.querySelector('.kivo-copy-btn').textContent === 'Copied' || document.querySelector('.kivo-error-bar'),
    );
    assert.equal(await page.$('.kivo-error-bar'), null, await page.textContent('.kivo-error-bar').catch(() => ''));
    // The user pastes from the browser's clipboard; the simulated desktop's is not theirs.
    assert.equal(await browserClipboard(page), repaired);
    assert.equal((await simState()).value.pasteboard, before);
  });

  it('shows the endpoint\'s 401 in the error bar and keeps the panel usable', async () => {
    chat.enqueue({ status: 401, error: { error: { message: 'bad key', type: 'authentication_error' } } });
    await generate('another prompt');
    await page.waitForSelector('.kivo-error-bar');
    assert.equal(await page.textContent('.kivo-error-bar'), 'Invalid API Key or mismatched Base URL (401).');
    assert.equal(await page.isDisabled('.kivo-generate-btn'), false);
  });

  it('a 200 page that is not the API is an error, not an empty success', async () => {
    chat.enqueue({ html: '<!doctype html><html><body><h1>Welcome to the gateway</h1></body></html>' });
    await generate('a prompt for the wrong base url');
    await page.waitForSelector('.kivo-error-bar');
    assert.equal(
      await page.textContent('.kivo-error-bar'),
      'Model returned empty content: the endpoint answered without any model text. Check the Base URL and model.',
    );
    assert.equal(await page.isDisabled('.kivo-generate-btn'), false);
  });

  it('stops an endless answer at the output bound and says so', async () => {
    chat.enqueue({ pieces: Array(600).fill('y'.repeat(4096)) }); // 2.4 MB for a short prompt
    await generate('another short prompt');
    await page.waitForSelector('.kivo-error-bar');
    assert.equal(
      await page.textContent('.kivo-error-bar'),
      "The model's answer grew past 64 KiB (a few times the input's length, at most 1 MiB); the request was stopped.",
    );
    // The stream's pieces and the request's end come by different ways: on a busy machine the
    // end can come first, and no piece is shown at all. What is shown stays within the bound.
    const shown = await page.evaluate(() => document.querySelector('.kivo-output-text')?.textContent ?? '');
    assert.ok(shown.length <= 64 * 1024, `${shown.length} characters shown`);
    assert.equal(await page.isDisabled('.kivo-generate-btn'), false);
  });

  it('answers the connection test with the round trip, or the endpoint\'s refusal', async (t) => {
    const req = { apiBaseUrl: chat.base, apiKey: 'sk-e2e', modelName: 'scripted-model', uiLocale: 'en' };
    const ok = await invokeAs('optimizer', 'test_llm_connection', { req });
    if (!answered(t, ok)) return;
    assert.match(ok.value.message, /^Connected \(\d+ ms\)$/);
    assert.equal(ok.value.ok, true);

    chat.enqueue({ status: 401 });
    const refused = await invokeAs('optimizer', 'test_llm_connection', { req });
    assert.deepEqual(refused, { ok: false, error: 'Invalid API Key or mismatched Base URL (401).' });
  });

  it('starts keyboard users in the prompt box and rings every focused control', async () => {
    const fresh = await browser.newPage();
    await fresh.goto(`${host.base}/optimizer.html`);
    await fresh.waitForSelector('.kivo-prompt-input');
    await fresh.keyboard.press('Tab');
    assert.equal(await fresh.evaluate(() => document.activeElement.className), 'kivo-prompt-input');
    await fresh.keyboard.press('Tab');
    const ring = await fresh.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return { tag: document.activeElement.tagName, outline: style.outlineStyle, width: style.outlineWidth };
    });
    assert.deepEqual(ring, { tag: 'BUTTON', outline: 'solid', width: '2px' });
    await fresh.close();
  });

  it('loaded without page errors and keeps API keys out of page storage', async () => {
    const stored = await page.evaluate(() => Object.values({ ...localStorage }).join('\n'));
    assert.doesNotMatch(stored, /sk-e2e/);
    assert.deepEqual(errors, []);
  });
});
