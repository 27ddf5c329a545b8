// The pet's flight home through the headless host: the user types in another application's field,
// the pet perches on it, the user stops, auto-perch goes off, and the pet glides home on the
// activity loop's fast ticks. The simulated windows log every move of the pet window, so the test
// reads the whole flight afterwards instead of watching it in real time.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hostPost, invokeAs, notesInFront, savePreferences, simState, until, windowRecord } from './harness.mjs';

const sim = (op, fields = {}) => hostPost('/__kivo/sim', { op, ...fields });
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const perched = async () => (await invokeAs('optimizer', 'get_perch_settings')).value.currentlyPerched;
const petAt = async () => {
  const pet = windowRecord(await simState(), 'pet');
  return `${pet.x},${pet.y}`;
};

before(async () => {
  await savePreferences({ autoPerchEnabled: true, clientProfile: { locale: 'en' } });
  // An open panel pauses the sensing: the first run may have opened it.
  await until(
    async () => {
      if (!windowRecord(await simState(), 'optimizer')?.visible) return true;
      await invokeAs('optimizer', 'dismiss_optimizer_and_restore_focus');
      return false;
    },
    'the panel to close',
  );
  const field = { role: 'AXTextArea', frame: [200, 400, 600, 120], focused: true, value: 'a note', selection: [6, 0] };
  await notesInFront(field);
});
after(async () => {
  await invokeAs('optimizer', 'set_auto_perch_enabled', { enabled: true });
});

describe('the flight home over the headless host', () => {
  it('glides home in many small steps once the perch ends', { timeout: 60000 }, async () => {
    const home = await petAt();
    await until(
      async () => {
        await sim('keys', { count: 1 });
        await pause(110);
        return perched();
      },
      'a perch while typing',
    );
    // The user stops typing; the pet settles on the field and the loop's typing pace runs out.
    let perch = await petAt();
    await until(
      async () => {
        await pause(400);
        const now = await petAt();
        const still = now === perch;
        perch = now;
        return still;
      },
      'the pet to settle on the field',
    );
    await pause(1600);
    assert.notEqual(perch, home);
    assert.equal(await perched(), true, 'still perched');

    const off = await invokeAs('optimizer', 'set_auto_perch_enabled', { enabled: false });
    assert.equal(off.ok, true, JSON.stringify(off));
    await until(async () => (await petAt()) === home, 'the pet to come home');

    const moves = (await simState()).value.calls
      .filter((c) => c.startsWith('window.set_position pet '))
      .map((c) => c.slice('window.set_position pet '.length));
    const start = moves.lastIndexOf(perch);
    assert.ok(start >= 0, 'the log holds the perch');
    const flight = moves.slice(start + 1);
    assert.equal(flight.at(-1), home);
    // On 8 ms ticks a 0.22 s flight takes about 27 steps; a loop that idles between slow ticks
    // (woken now and then by other work) took 10 here, with jumps of a fifth of the way.
    assert.ok(flight.length >= 16, `the flight home took ${flight.length} steps: ${flight.join(' ')}`);
  });
});
