import { describe, expect, it } from 'vitest';
import { cancelMotion, initialMotionTiming, stepMotion } from './motionMachine.js';

const sample = (count, idleMs = 0) => ({ count, elapsedMs: 225, idleMs, perched: false });

/** Feeds one sample every 225 ms from `from` to `to`; keys(now) gives each sample's count. */
function run(timing, from, to, keys, idle = () => 0) {
  let t = timing;
  const strikes = [];
  for (let now = from; now <= to; now += 225) {
    const step = stepMotion(t, sample(keys(now), idle(now)), now, false);
    t = step.timing;
    if (step.strike) strikes.push(step.strike);
  }
  return { t, strikes };
}

describe('workbench motion machine', () => {
  it('types with alternating hands, dances after 12 s, cools down and waits 25 s to dance again', () => {
    const start = 100000;
    let { t, strikes } = run(initialMotionTiming(start), start, start + 11000, () => 3);
    expect(t.motion).toBe('typing');
    expect(strikes.slice(0, 3).map((s) => [s.hand, s.state, s.kpm])).toEqual([['left', 'typing', 800], ['right', 'typing', 800], ['left', 'typing', 800]]);
    ({ t } = run(t, start + 12150, start + 12150, () => 3));
    expect(t.motion).toBe('dancing');

    // A dance ends once keys stop for 1 s and it has lasted 5 s; then cooldown, then idle.
    ({ t } = run(t, start + 12375, start + 17500, () => 3));
    const stop = start + 17725;
    ({ t } = run(t, stop, stop + 1000, () => 0));
    expect(t.motion).toBe('cooldown');
    expect(t.danceCooldownUntil).toBeGreaterThan(stop + 24000);
    ({ t } = run(t, stop + 1225, stop + 2900, () => 0));
    expect(t.motion).toBe('idle');

    // Typing again for more than 12 s within the cooldown stays "typing".
    const again = stop + 3000;
    ({ t } = run(t, again, again + 13000, () => 2));
    expect(t.motion).toBe('typing');
    ({ t } = run(t, again + 13225, t.danceCooldownUntil + 225, () => 2));
    expect(t.motion).toBe('dancing');
  });

  it('a gap over 2.5 s starts a new typing burst', () => {
    const { t } = run(initialMotionTiming(0), 0, 9000, () => 2);
    const after = run(t, 12000, 20000, () => 2).t;
    expect(after.typingBurstStart).toBe(12000);
    expect(after.motion).toBe('typing');
  });

  it('falls asleep after 90 s without activity and wakes on the first active sample', () => {
    let t = initialMotionTiming(0);
    t = stepMotion(t, sample(0, 89999), 89999, false).timing;
    expect(t.motion).toBe('idle');
    t = stepMotion(t, sample(0, 90000), 90000, false).timing;
    expect(t.motion).toBe('sleepy');
    t = stepMotion(t, sample(0, 1499), 91499, false).timing;
    expect(t.motion).toBe('idle');
  });

  it('leaves a played motion alone until it ends; peeking strikes until 12 s without keys', () => {
    const held = { ...initialMotionTiming(0), motion: 'happy', lockUntil: 5000 };
    expect(stepMotion(held, sample(4), 1000, false)).toEqual({ timing: expect.objectContaining({ motion: 'happy' }), strike: null });

    let t = { ...initialMotionTiming(0), motion: 'peeking', lockUntil: 5000, lastKeyAt: 1000 };
    const step = stepMotion(t, sample(2), 2000, false);
    expect(step.strike).toMatchObject({ state: 'peeking', hand: 'left', kpm: 533 });
    t = stepMotion(step.timing, sample(0), 13999, false).timing;
    expect(t.motion).toBe('peeking');
    t = stepMotion(t, sample(0), 14000, false).timing;
    expect(t.motion).toBe('idle');
  });

  it('browses on a wheel sample after a rest, and a cancel returns to idle only when nothing holds', () => {
    const idle = { ...initialMotionTiming(0), lastKeyAt: 1000 };
    expect(stepMotion(idle, sample(0), 3300, true).timing.motion).toBe('browsing');
    expect(stepMotion(idle, sample(0), 3100, true).timing.motion).toBe('idle');

    const typing = { ...initialMotionTiming(0), motion: 'typing', lastKeyAt: 900, typingBurstStart: 100 };
    expect(cancelMotion(typing, 1000)).toMatchObject({ motion: 'idle', lastKeyAt: 0, typingBurstStart: 0 });
    expect(cancelMotion({ ...typing, motion: 'pat', lockUntil: 2000 }, 1000).motion).toBe('pat');
    expect(cancelMotion({ ...typing, motion: 'peeking', lockUntil: 2000 }, 1000).motion).toBe('idle');
  });
});
