import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The web view of the desktop build has no setImmediate; a MessageChannel there costs a trip
// through another process for every message.
describe('task timers for the scheduler', () => {
  const saved = { setImmediate: globalThis.setImmediate, clearImmediate: globalThis.clearImmediate };
  let channels;
  beforeEach(() => {
    vi.resetModules();
    delete globalThis.setImmediate;
    delete globalThis.clearImmediate;
    channels = 0;
    vi.stubGlobal('MessageChannel', class {
      constructor() {
        channels += 1;
        this.port1 = {};
        this.port2 = { postMessage() {} };
      }
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    Object.assign(globalThis, saved);
  });

  it('makes React schedule its work inside the page, never through a message channel', async () => {
    await import('./taskTimers.js');
    const scheduler = await import('scheduler');
    const ran = await new Promise((resolve) => {
      scheduler.unstable_scheduleCallback(scheduler.unstable_NormalPriority, () => resolve(true));
    });
    expect(ran).toBe(true);
    expect(channels).toBe(0);
  });

  it('runs tasks in order, passes their arguments and skips a cleared one', async () => {
    await import('./taskTimers.js');
    const ran = [];
    const done = new Promise((resolve) => {
      globalThis.setImmediate((a, b) => ran.push(a + b), 1, 2);
      const cleared = globalThis.setImmediate(() => ran.push('cleared'));
      globalThis.setImmediate(() => ran.push('third'));
      globalThis.clearImmediate(cleared);
      globalThis.setImmediate(resolve);
    });
    await done;
    expect(ran).toEqual([3, 'third']);
  });

  it('keeps a setImmediate the environment already has', async () => {
    const own = () => 0;
    globalThis.setImmediate = own;
    await import('./taskTimers.js');
    expect(globalThis.setImmediate).toBe(own);
  });
});
