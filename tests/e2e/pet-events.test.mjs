// The pet's native side through the headless host: typing on the simulated desktop reaches the
// pet page as strikes, samples and activity ticks, and sounds; the activity commands answer.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, hostPost, invokeAs } from './harness.mjs';

const sim = (op, fields = {}) => hostPost('/__kivo/sim', { op, ...fields });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Collects the events reaching the pet window until stopped. */
async function listen() {
  const controller = new AbortController();
  const response = await fetch(`${host.base}/__kivo/events?window=pet&token=${host.token}`, { signal: controller.signal });
  const events = [];
  const decoder = new TextDecoder();
  let buffer = '';
  const reading = (async () => {
    try {
      for await (const chunk of response.body) {
        buffer += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          for (const line of block.split('\n')) if (line.startsWith('data: ')) events.push(JSON.parse(line.slice(6)));
        }
      }
    } catch {
      // aborted
    }
  })();
  return {
    events,
    stop: async () => {
      controller.abort();
      await reading;
    },
  };
}

describe('pet events from the activity loop', () => {
  it('typing sounds strikes and reaches the page as key strikes, samples and activity ticks', async () => {
    // A fresh home opens the onboarding panel, which pauses the companion.
    await sleep(700);
    await invokeAs('optimizer', 'toggle_optimizer_window', { forceOpen: false });
    await sleep(600);
    const before = (await sim('audio')).value.plays;
    const stream = await listen();
    for (let i = 0; i < 6; i++) {
      await sim('keys', { count: 2 });
      await sleep(60);
    }
    await sleep(1200);
    await stream.stop();

    const names = stream.events.map((e) => e.event);
    const strikes = stream.events.filter((e) => e.event === 'kivo://key-strike').map((e) => e.payload);
    assert.ok(strikes.length >= 2, `strikes: ${names.join(', ')}`);
    assert.deepEqual(Object.keys(strikes[0]), ['hand', 'seq', 'kpm', 'state', 'observedAtMs']);
    assert.equal(strikes[0].state, 'typing');
    const samples = stream.events.filter((e) => e.event === 'kivo://companion-sample').map((e) => e.payload.sample);
    assert.ok(samples.some((s) => s.enabled && s.count > 0), JSON.stringify(samples));
    assert.ok(names.includes('kivo://activity-tick'));
    const after = (await sim('audio')).value.plays;
    assert.ok(after > before, `typing sounds: ${before} → ${after}`);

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
    await sim('pointer', { x, y });
    await sleep(50);
    await sim('button', { button: 1, down: true });
    await sleep(500);
    await sim('button', { button: 1, down: false });
    // The loop forwards the menu on its next drain; a busy machine can take a while.
    let calls = [];
    for (let tries = 0; tries < 30; tries++) {
      await sleep(100);
      calls = (await sim('state')).value.calls;
      if (calls.some((c) => c.startsWith('menu.popup'))) break;
    }
    assert.ok(calls.some((c) => c.startsWith('menu.popup')), calls.slice(-10).join('\n'));

    const stream = await listen();
    await sim('button', { button: 0, down: true });
    await sleep(40);
    for (let i = 1; i <= 6; i++) {
      await sim('pointer', { x: x - 20 * i, y });
      await sleep(30);
    }
    await sim('button', { button: 0, down: false });
    await sleep(300);
    await stream.stop();
    const motion = stream.events.filter((e) => e.event === 'kivo://pet-drag-motion').map((e) => e.payload.phase);
    assert.ok(motion.includes('landed'), motion.join(','));
    assert.ok(stream.events.some((e) => e.event === 'kivo://pet-drag-ended'));
    const moved = (await sim('state')).value.windows.find((w) => w.label === 'pet');
    assert.equal(moved.x, pet.x - 120 * scale);
  });
});
