// The pet's native side through the headless host: typing on the simulated desktop reaches the
// pet page as strikes, samples and activity ticks, and sounds; the activity commands answer.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hostPost, invokeAs, readEvents, until, windowRecord } from './harness.mjs';

const sim = (op, fields = {}) => hostPost('/__kivo/sim', { op, ...fields });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('pet events from the activity loop', () => {
  it('typing sounds strikes and reaches the page as key strikes, samples and activity ticks', async () => {
    // A fresh home opens the onboarding panel, which pauses the companion: close it once it is open.
    await until(async () => windowRecord((await sim('state')).value, 'optimizer')?.visible, 'the onboarding panel to open');
    await invokeAs('optimizer', 'toggle_optimizer_window', { forceOpen: false });
    await until(async () => windowRecord((await sim('state')).value, 'optimizer')?.visible === false, 'the panel to close');
    const before = (await sim('audio')).value.plays;
    const stream = await readEvents('pet');
    for (let i = 0; i < 6; i++) {
      await sim('keys', { count: 2 });
      await sleep(60);
    }
    const strikesOf = () => stream.events.filter((e) => e.event === 'kivo://key-strike').map((e) => e.payload);
    const samplesOf = () => stream.events.filter((e) => e.event === 'kivo://companion-sample').map((e) => e.payload.sample);
    await until(
      () =>
        strikesOf().length >= 2 &&
        samplesOf().some((s) => s.enabled && s.count > 0) &&
        stream.events.some((e) => e.event === 'kivo://activity-tick'),
      () => `strikes, a counted sample and a tick; heard: ${stream.events.map((e) => e.event).join(', ')}`,
    );
    const after = await until(async () => {
      const plays = (await sim('audio')).value.plays;
      return plays > before && plays;
    }, `a typing sound after ${before} plays`);
    await stream.stop();

    const strikes = strikesOf();
    assert.deepEqual(Object.keys(strikes[0]), ['hand', 'seq', 'kpm', 'state', 'observedAtMs']);
    assert.equal(strikes[0].state, 'typing');
    assert.ok(after > before);

    const snapshot = await invokeAs('pet', 'get_activity_snapshot');
    assert.equal(snapshot.ok, true);
    assert.deepEqual(Object.keys(snapshot.value), ['ewmaKpm', 'state', 'sustainedTypingSecs', 'idleSecs', 'clipboardJustCopied']);
    assert.equal((await invokeAs('pet', 'record_activity_pulse', { count: 3 })).ok, true);
    assert.deepEqual(await invokeAs('pet', 'mark_self_clipboard_copy'), { ok: true, value: null });
  });

  it('a right press held on the pet opens its quick menu, a drag moves it', async () => {
    const state = (await sim('state')).value;
    const pet = state.windows.find((w) => w.label === 'pet');
    const scale = 2; // the sim's primary monitor
    const x = pet.x / scale + 90;
    const y = pet.y / scale + 120;
    const stream = await readEvents('pet');
    // The loop must have seen the pointer and each button change before the next step: wait for a
    // tick of the loop (its sample or activity tick) that came after it, however long a busy machine takes to get there.
    const tickAfter = async () => {
      const seen = stream.events.length;
      const ticks = ['kivo://activity-tick', 'kivo://companion-sample'];
      await until(() => stream.events.slice(seen).some((e) => ticks.includes(e.event)), 'a tick of the loop');
    };
    await sim('pointer', { x, y });
    await tickAfter();
    await sim('button', { button: 1, down: true });
    // The menu opens while the press is held.
    const calls = await until(async () => {
      const seen = (await sim('state')).value.calls;
      return seen.some((c) => c.startsWith('menu.popup')) && seen;
    }, 'the quick menu');
    await sim('button', { button: 1, down: false });
    await tickAfter();
    assert.ok(calls.some((c) => c.startsWith('menu.popup')));

    await sim('button', { button: 0, down: true });
    await tickAfter();
    for (let i = 1; i <= 6; i++) {
      await sim('pointer', { x: x - 20 * i, y });
      await tickAfter();
    }
    await sim('button', { button: 0, down: false });
    await until(() => stream.events.some((e) => e.event === 'kivo://pet-drag-ended'), () => `the end of the drag; heard: ${stream.events.map((e) => e.event).join(', ')}`);
    await stream.stop();
    const motion = stream.events.filter((e) => e.event === 'kivo://pet-drag-motion').map((e) => e.payload.phase);
    assert.ok(motion.includes('landed'), motion.join(','));
    const moved = (await sim('state')).value.windows.find((w) => w.label === 'pet');
    assert.equal(moved.x, pet.x - 120 * scale);
  });
});
