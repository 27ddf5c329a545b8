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

  it('makes React schedule its work with timers, never a message channel', async () => {
    await import('./taskTimers.js');
    const scheduler = await import('scheduler');
    const ran = await new Promise((resolve) => {
      scheduler.unstable_scheduleCallback(scheduler.unstable_NormalPriority, () => resolve(true));
    });
    expect(ran).toBe(true);
    expect(channels).toBe(0);
  });

  it('keeps a setImmediate the environment already has', async () => {
    const own = () => 0;
    globalThis.setImmediate = own;
    await import('./taskTimers.js');
    expect(globalThis.setImmediate).toBe(own);
  });
});
