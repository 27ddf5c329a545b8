import { describe, expect, it } from 'vitest';
import { WorkbenchKeySampler } from './keySampler.js';

const key = (overrides = {}) => ({ repeat: false, isComposing: false, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false, location: 0, ...overrides });

describe('workbench key sampler', () => {
  it('counts plain and shifted keys, not repeats, shortcuts or the modifiers themselves', () => {
    const s = new WorkbenchKeySampler(0);
    for (const event of [
      key(), key({ shiftKey: true }), key({ repeat: true }), key({ metaKey: true }), key({ altKey: true }),
      key({ ctrlKey: true }), key({ isComposing: true }), key({ shiftKey: true, location: 1 }), key({ shiftKey: true, location: 2 }),
    ]) s.key(event, 10);
    expect(s.flush(225, false)).toEqual({ seq: 1, count: 2, elapsedMs: 225, idleMs: 0, perched: false, targetChanged: false, enabled: true });
  });

  it('caps a sample at 12 keys and starts each sample afresh', () => {
    const s = new WorkbenchKeySampler(0);
    for (let i = 0; i < 20; i += 1) s.key(key(), i);
    expect(s.flush(225, true)).toMatchObject({ seq: 1, count: 12, perched: true });
    expect(s.flush(450, false)).toMatchObject({ seq: 2, count: 0, idleMs: 225 });
  });

  it('takes back a key that started a composition and counts the committed text as one', () => {
    const s = new WorkbenchKeySampler(0);
    s.key(key(), 100);
    s.key(key(), 200);
    s.startComposition(232);  // within 32 ms of the last key
    s.committedComposition();
    s.key(key(), 300);
    s.startComposition(333);  // too late: the key stays
    expect(s.flush(400, false).count).toBe(3);
    s.startComposition(401);  // nothing to take back
    expect(s.flush(500, false).count).toBe(0);
  });

  it('drops the keys of a stretch over 2 s and starts idle time anew', () => {
    const s = new WorkbenchKeySampler(0);
    s.flush(225, false);
    s.key(key(), 300);
    expect(s.flush(2226, false)).toMatchObject({ count: 0, elapsedMs: 2001, idleMs: 0 });
    expect(s.flush(2450.5, false)).toMatchObject({ elapsedMs: 225, idleMs: 225 });
    s.pointer();
    expect(s.flush(2675, false).idleMs).toBe(0);
  });
});
