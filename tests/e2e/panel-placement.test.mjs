// The panel opened through the headless host: the answer is a placement beside the docked pet, and
// the pages' event stream carries the opening.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { answered, host, invokeAs, simState, windowRecord, within } from './harness.mjs';

/** Attaches to a window's event stream; resolves once the host says the stream is attached. */
async function attachEvents(window) {
  const controller = new AbortController();
  const response = await fetch(`${host.base}/__kivo/events?window=${window}&token=${host.token}`, {
    signal: controller.signal,
  });
  assert.equal(response.status, 200);
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const events = [];
  let buffer = '';
  let attached;
  const ready = new Promise((resolve) => (attached = resolve));
  (async () => {
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          for (const line of block.split('\n')) {
            if (line.startsWith(': ready')) attached();
            if (line.startsWith('data: ')) events.push(JSON.parse(line.slice(6)));
          }
        }
      }
    } catch {
      // aborted at the end of the test
    }
  })();
  await within(ready, `the ${window} event stream to say it is attached`);
  const waitFor = async (name, timeoutMs = 20000) => {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const found = events.find((e) => e.event === name);
      if (found) return found;
      await new Promise((r) => setTimeout(r, 20));
    }
    return null;
  };
  return { waitFor, close: () => controller.abort() };
}

describe('optimizer panel', () => {
  it('opens beside the pet on forceOpen and announces it', async (t) => {
    // Start from a hidden panel (the onboarding may have opened it at launch).
    if (!answered(t, await invokeAs('pet', 'toggle_optimizer_window', { forceOpen: false }))) return;
    const stream = await attachEvents('pet');
    try {
      const answer = await invokeAs('pet', 'toggle_optimizer_window', { forceOpen: true });
      if (!answered(t, answer)) return;
      const placement = answer.value;
      assert.deepEqual(Object.keys(placement), ['visible', 'pointerSide', 'x', 'y']);
      assert.equal(placement.visible, true);

      // The panel lays out off the screen first and comes into place once its page reported its
      // height and painted there. No browser shows the page here, so the test plays its part once.
      let state = await simState();
      const laidOut = windowRecord(state, 'optimizer');
      const simScale = 2; // the simulated monitor: the state tells device pixels, pages CSS pixels
      const [width, height] = [laidOut.width / simScale, laidOut.height / simScale];
      if (!answered(t, await invokeAs('optimizer', 'fit_optimizer_height', { height }))) return;
      if (!answered(t, await invokeAs('optimizer', 'report_optimizer_painted', { width, height }))) return;
      const deadline = Date.now() + 10000;
      while (windowRecord(state, 'optimizer').x !== placement.x && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 50));
        state = await simState();
      }
      const pet = windowRecord(state, 'pet');
      const panel = windowRecord(state, 'optimizer');
      assert.equal(panel.visible, true);
      assert.equal(panel.x, placement.x);
      assert.equal(panel.y, placement.y);
      // Beside the pet with a 12 px gap, bottom edge 12 px below the pet's.
      if (placement.pointerSide === 'right') assert.equal(placement.x + panel.width + 12, pet.x);
      else assert.equal(placement.x, pet.x + pet.width + 12);
      assert.equal(placement.y + panel.height, pet.y + pet.height + 12);

      const opened = await stream.waitFor('kivo://optimizer-opened');
      assert.ok(opened, 'the events stream carries kivo://optimizer-opened');
      assert.deepEqual(opened.payload, placement);
    } finally {
      stream.close();
    }
  });
});
