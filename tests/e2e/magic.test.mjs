// The magic shortcut through the headless host: a text area of another application on the
// simulated desktop, the scripted chat-completions server, the commands of the pet's bubble and
// what the pet page shows of it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, hostPost, invokeAs, launchBrowser, notesInFront, savePreferences, simState, until, watchErrors, windowRecord } from './harness.mjs';
import { startChatServer } from './chat-server.mjs';

let browser;
let chat;
let page;
let errors;

const sim = (op, fields = {}) => hostPost('/__kivo/sim', { op, ...fields });
const magicState = async () => (await invokeAs('pet', 'get_magic_state')).value;
const DRAFT = 'please rewrite this rough draft into a prompt for a code review';
const REWRITE = 'Review the change for correctness, naming and tests.';

async function waitForPhase(phase, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let state;
  while (Date.now() < deadline) {
    state = await magicState();
    if (state.phase === phase) return state;
    await new Promise((r) => setTimeout(r, 50));
  }
  const heard = await page.evaluate(() => window.__magicPhases.map((s) => `${s.phase} ${s.bubbleText ?? ''}`));
  assert.fail(`phase ${phase} not reached: ${JSON.stringify(state)}; the pet page heard ${JSON.stringify(heard)}`);
}

// Notes in front with a focused text area holding the draft; subrole for a password field.
async function notesWithField({ value = DRAFT, subrole } = {}) {
  const field = { role: 'AXTextArea', frame: [200, 400, 600, 120], focused: true, value, selection: [0, 0] };
  if (subrole) field.subrole = subrole;
  await notesInFront(field);
}

const chords = async () => (await simState()).value.calls.filter((c) => c.startsWith('key.primary '));

before(async () => {
  chat = await startChatServer();
  browser = await launchBrowser();
  await savePreferences({
    magicOptimize: { triageMode: 'off', thinkingMode: 'direct' },
    clientProfile: {
      locale: 'en',
      modelSettings: { providerMode: 'custom', customBaseUrl: chat.base, customModelName: 'scripted', customApiKey: 'sk-e2e' },
    },
  });
  assert.equal((await invokeAs('pet', 'set_app_locale', { locale: 'en' })).ok, true);
  // A fresh home opens the onboarding in the panel; an open panel withdraws the consent question.
  await until(async () => windowRecord((await simState()).value, 'optimizer')?.visible, 'the onboarding panel to open');
  assert.equal((await invokeAs('optimizer', 'dismiss_optimizer_and_restore_focus')).ok, true);
  await until(async () => windowRecord((await simState()).value, 'optimizer')?.visible === false, 'the panel to close');
  page = await browser.newPage();
  errors = watchErrors(page);
  await page.goto(`${host.base}/pet.html`);
  await page.evaluate(async () => {
    window.__magicPhases = [];
    await window.__KIVO_INTERNALS__.listen('kivo://magic-state', (e) => window.__magicPhases.push(e.payload));
  });
  await notesWithField();
});
after(async () => {
  await browser?.close();
  await chat?.close();
});

describe('magic shortcut through the headless host', () => {
  it('answers the idle state with its ten keys in order', async () => {
    const state = await magicState();
    assert.deepEqual(Object.keys(state), ['phase', 'shortcutLabel', 'targetApp', 'matchedRoleTitle', 'bubbleText',
      'canConfirmConsent', 'canTriggerCast', 'canCancel', 'canUndo', 'canMuteApp']);
    assert.equal(state.phase, 'idle');
    assert.equal(state.shortcutLabel, 'Alt+E');
  });

  it('asks for consent first, then casts and pastes into the same field', async () => {
    await sim('pasteboard', { text: 'the user clipboard' });
    assert.equal((await sim('shortcut', { accelerator: 'Alt+E' })).ok, true);
    const asking = await waitForPhase('awaiting_consent');
    assert.equal(asking.targetApp, 'Notes');
    assert.equal(asking.canConfirmConsent, true);
    assert.equal(chat.requests.length, 0);

    chat.enqueue({ pieces: [REWRITE.slice(0, 20), REWRITE.slice(20)] });
    assert.equal((await sim('shortcut', { accelerator: 'Alt+E' })).ok, true);
    const done = await waitForPhase('success_undoable');
    assert.equal(done.canUndo, true);
    assert.equal(chat.requests.length, 1);
    assert.ok(JSON.stringify(chat.requests[0].body).includes(DRAFT));
    // Read through Accessibility, so no copy; select-all and paste go to the field.
    assert.deepEqual(await chords(), ['key.primary A', 'key.primary V']);
    // The user's clipboard comes back after the paste has been taken.
    await until(async () => (await simState()).value.pasteboard === 'the user clipboard', 'the user clipboard to come back');
    // The pet page heard every phase, with the bubble of the outcome. Events reach it through the
    // shared stream after the host has moved on, so the last one may still be on its way.
    const heard = await until(async () => {
      const phases = await page.evaluate(() => window.__magicPhases);
      return phases.some((s) => s.phase === 'success_undoable') && phases;
    }, () => 'the pet page to hear the outcome');
    assert.deepEqual(heard.map((s) => s.phase), ['awaiting_consent', 'casting', 'pasting_back', 'success_undoable']);
    assert.equal(heard.at(-1).bubbleText, '✨ Magic applied! Press Ctrl+Z or tap here to undo');
    const prefs = (await invokeAs('pet', 'get_user_preferences')).value.preferences;
    assert.equal(prefs.magicOptimize.consentGranted, true);
    assert.equal(prefs.magicOptimize.stats.succeeded, 1);
  });

  it('undoes once, in place', async () => {
    const undone = await invokeAs('pet', 'undo_last_magic_optimization');
    assert.deepEqual(undone, { ok: true, value: true });
    assert.deepEqual((await chords()).slice(-2), ['key.primary A', 'key.primary V']);
    assert.deepEqual(await invokeAs('pet', 'undo_last_magic_optimization'), { ok: true, value: false });
  });

  it('refuses a password field with its text and posts no key', async () => {
    await notesWithField({ subrole: 'AXSecureTextField' });
    const before = (await chords()).length;
    assert.equal((await sim('shortcut', { accelerator: 'Alt+E' })).ok, true);
    const refused = await waitForPhase('failed_recover');
    assert.equal(refused.bubbleText, '✦ Magic is disabled in terminals & password fields for safety');
    assert.equal((await chords()).length, before);
    await notesWithField();
  });

  it('mutes, triggers and withdraws consent through the commands', async () => {
    assert.deepEqual(await invokeAs('pet', 'mute_magic_for_current_app', { appName: 'Notes' }), { ok: true, value: null });
    chat.enqueue({ pieces: [REWRITE] });
    assert.deepEqual(await invokeAs('pet', 'trigger_magic_optimize_now'), { ok: true, value: null });
    await waitForPhase('success_undoable');
    const withdrawn = await invokeAs('pet', 'confirm_magic_privacy_consent', { granted: false });
    assert.equal(withdrawn.ok, true, JSON.stringify(withdrawn));
    assert.equal(withdrawn.value.magicOptimize.consentGranted, false);
    assert.equal((await magicState()).phase, 'idle');
    assert.deepEqual(errors, []);
  });
});
