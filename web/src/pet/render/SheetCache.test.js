import { describe, expect, it } from 'vitest';
import { SheetCache } from './SheetCache.js';

function deferredLoader() {
  const pending = new Map();
  const load = (key) => new Promise((resolve, reject) => pending.set(key, { resolve, reject }));
  return { load, pending };
}
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('SheetCache', () => {
  it('evicts the least recently used ready entry beyond the limit and disposes it; pinned entries stay', async () => {
    const disposed = [];
    const cache = new SheetCache({ limit: 2, maxLoads: 4, load: async (k) => `bmp:${k}`, dispose: (v) => disposed.push(v) });
    cache.pin('p');
    await flush();
    for (const key of ['a', 'b']) {
      cache.get(key);
      await flush();
    }
    expect(cache.get('a')).toBe('bmp:a'); // refreshes a
    cache.get('c');
    await flush();
    expect(disposed).toEqual(['bmp:b']);
    expect([cache.has('a'), cache.has('b'), cache.has('c'), cache.has('p')]).toEqual([true, false, true, true]);
    expect(cache.size).toBe(3);
  });

  it('runs at most N loads; queued prewarms leave one slot for what is needed now', async () => {
    const { load, pending } = deferredLoader();
    const cache = new SheetCache({ limit: 48, maxLoads: 3, load });
    ['a', 'b', 'c', 'd'].forEach((k) => cache.prewarm(k));
    await flush();
    expect([...pending.keys()]).toEqual(['a', 'b']);
    cache.get('x');
    await flush();
    expect(cache.loading.size).toBe(3);
    cache.get('y'); // all slots busy: first in the queue
    expect(cache.queue[0]).toBe('y');
    pending.get('a').resolve('A');
    await flush();
    await flush();
    expect(cache.loading.has('y')).toBe(false); // pump keeps N − 1 running
    pending.get('x').resolve('X');
    await flush();
    await flush();
    expect(cache.loading.has('y')).toBe(true);
  });

  it('holds queued loads back for a while; a sheet asked for now still starts, and the queue goes on after', async () => {
    const { load, pending } = deferredLoader();
    let now = 1000;
    const timers = [];
    const cache = new SheetCache({
      limit: 48, maxLoads: 3, load, now: () => now,
      setTimer: (fn, ms) => timers.push({ fn, at: now + ms }) && timers.length, clearTimer: (t) => { timers[t - 1].fn = null; },
    });
    const fire = () => timers.filter((t) => t.fn && t.at <= now).forEach((t) => { const fn = t.fn; t.fn = null; fn(); });
    cache.prewarm('a');
    await flush();
    cache.holdQueued(600);
    ['b', 'c'].forEach((k) => cache.prewarm(k));
    cache.get('x'); // needed on screen: starts now
    cache.get('y');
    cache.get('z'); // every slot busy: first in line, and not held
    await flush();
    expect([...pending.keys()]).toEqual(['a', 'x', 'y']);
    for (const key of ['a', 'x']) pending.get(key).resolve(key);
    await flush();
    await flush();
    expect(pending.has('z')).toBe(true);
    pending.get('y').resolve('Y'); // a free slot, but the prewarms wait out the hold
    await flush();
    await flush();
    expect(cache.loading.size).toBe(1);
    expect(pending.has('b')).toBe(false);
    now += 400;
    cache.holdQueued(300); // a second opening lengthens the hold
    now += 250;
    fire();
    await flush();
    expect(pending.has('b')).toBe(false);
    now += 100;
    fire();
    await flush();
    expect(pending.has('b')).toBe(true);
  });

  it('holds the last step of loads under way, except of a sheet asked for now, until the hold ends', async () => {
    const turns = [];
    let now = 0;
    const timers = [];
    const cache = new SheetCache({
      limit: 48, maxLoads: 4, now: () => now,
      load: async (key, { turn }) => { await turn(); turns.push(key); return key; },
      setTimer: (fn, ms) => timers.push({ fn, at: now + ms }) && timers.length, clearTimer: (t) => { timers[t - 1].fn = null; },
    });
    const settle = async () => { for (let i = 0; i < 6; i += 1) await flush(); };
    cache.prewarm('a');
    cache.prewarm('b');
    cache.holdQueued(600);
    await settle();
    expect(turns).toEqual([]);
    cache.get('b'); // under way as a prewarm, needed now: it goes on
    await settle();
    expect(turns).toEqual(['b']);
    now = 600;
    timers.filter((t) => t.fn).forEach((t) => t.fn());
    await settle();
    expect(turns).toEqual(['b', 'a']);
    expect([cache.has('a'), cache.has('b')]).toEqual([true, true]);
  });

  it('a hold ends with clear', async () => {
    const { load, pending } = deferredLoader();
    const cache = new SheetCache({ limit: 48, maxLoads: 3, load });
    cache.prewarm('x');
    await flush();
    cache.holdQueued(60_000);
    cache.prewarm('a');
    await flush();
    expect([...pending.keys()]).toEqual(['x']);
    pending.get('x').resolve('X'); // a load of the cleared cache ends unkept
    cache.clear();
    cache.prewarm('b');
    await flush();
    expect([...pending.keys()]).toEqual(['x', 'b']);
    expect(cache.has('x')).toBe(false);
  });

  it('keeps within a byte bound: evicts the oldest ready, stops prewarming, still decodes what is asked for', async () => {
    const sizes = { p: 60, a: 50, b: 50, c: 50, d: 50, x: 30 };
    const loaded = [];
    const cache = new SheetCache({
      limit: 48, maxLoads: 4, byteLimit: 100, sizeOf: (v) => sizes[v], load: async (k) => { loaded.push(k); return k; },
    });
    cache.pin('p');
    await flush();
    ['a', 'b', 'c', 'd'].forEach((k) => cache.prewarm(k));
    for (let i = 0; i < 10; i += 1) await flush();
    expect(cache.bytes()).toBe(110); // the pinned one and the newest: older ready ones went
    expect(cache.ready.size).toBe(1);
    expect(cache.has('p')).toBe(true);
    expect(loaded).not.toContain('d'); // prewarming stopped at the bound
    cache.get('x');
    for (let i = 0; i < 5; i += 1) await flush();
    expect(cache.get('x')).toBe('x');
    expect(cache.bytes()).toBe(90);
  });

  it('tells when a sheet is decoded or has failed, at once when it already is', async () => {
    const { load, pending } = deferredLoader();
    const cache = new SheetCache({ limit: 4, maxLoads: 2, load });
    const told = [];
    cache.get('a');
    cache.get('b');
    cache.whenSettled('a', () => told.push('a'));
    cache.whenSettled('b', () => told.push('b'));
    await flush();
    pending.get('b').reject(new Error('bad'));
    await flush();
    expect(told).toEqual(['b']);
    pending.get('a').resolve('A');
    await flush();
    cache.whenSettled('a', () => told.push('a again'));
    expect(told).toEqual(['b', 'a', 'a again']);
  });

  it('never retries a failed sheet until cleared', async () => {
    let calls = 0;
    const cache = new SheetCache({ limit: 4, maxLoads: 2, load: async () => { calls += 1; throw new Error('bad'); } });
    cache.get('a');
    await flush();
    expect(cache.hasFailed('a')).toBe(true);
    expect(cache.get('a')).toBeNull();
    await flush();
    expect(calls).toBe(1);
    cache.clear();
    cache.get('a');
    await flush();
    expect(calls).toBe(2);
  });

  it('drops loads that finish after a clear', async () => {
    const { load, pending } = deferredLoader();
    const disposed = [];
    const cache = new SheetCache({ limit: 4, maxLoads: 2, load, dispose: (v) => disposed.push(v) });
    cache.get('a');
    await flush();
    cache.clear();
    pending.get('a').resolve('A');
    await flush();
    expect(cache.has('a')).toBe(false);
    expect(disposed).toEqual(['A']);
  });

  describe('releasing idle sheets', () => {
    // A hand-driven clock and timer list, so the test decides when time passes.
    function clockedCache(options = {}) {
      let time = 0;
      const timers = new Set();
      const disposed = [];
      const cache = new SheetCache({
        limit: 6, maxLoads: 4, load: async (k) => `bmp:${k}`, dispose: (v) => disposed.push(v), releaseAfterMs: 1000,
        now: () => time,
        setTimer: (fn, ms) => {
          const timer = { fn, at: time + ms };
          timers.add(timer);
          return timer;
        },
        clearTimer: (timer) => timers.delete(timer),
        ...options,
      });
      const advance = (ms) => {
        time += ms;
        for (const timer of [...timers]) {
          if (timer.at <= time) {
            timers.delete(timer);
            timer.fn();
          }
        }
      };
      return { cache, disposed, timers, advance };
    }
    const loaded = async (cache, key) => {
      cache.get(key);
      await flush();
    };

    it('closes sheets nobody drew for the release time, keeps the pinned, the recent and the one drawn last', async () => {
      const { cache, disposed, advance } = clockedCache();
      cache.pin('idle');
      await flush();
      for (const key of ['a', 'b', 'c']) await loaded(cache, key);
      expect(cache.get('b')).toBe('bmp:b');
      advance(600);
      expect(cache.get('a')).toBe('bmp:a');
      advance(500); // b and c unused for 1100 ms, a for 500 ms
      expect(disposed.sort()).toEqual(['bmp:b', 'bmp:c']);
      advance(2000);
      expect(cache.has('a')).toBe(true); // drawn last: a scene may still be holding it
      expect(cache.get('idle')).toBe('bmp:idle');
      advance(0);
      expect(disposed).toContain('bmp:a');
      expect([cache.has('idle'), cache.size]).toEqual([true, 1]);
      cache.get('a'); // decoded again on demand
      await flush();
      expect(cache.get('a')).toBe('bmp:a');
    });

    it('leaves no timer behind when nothing can be released, nor after a clear', async () => {
      const { cache, timers, advance } = clockedCache();
      cache.pin('idle');
      await flush();
      expect(cache.get('idle')).toBe('bmp:idle');
      expect(timers.size).toBe(0);
      await loaded(cache, 'a');
      expect(timers.size).toBe(1);
      advance(1000);
      expect([cache.has('a'), timers.size]).toEqual([false, 0]);
      await loaded(cache, 'b');
      cache.clear();
      expect(timers.size).toBe(0);
    });

    it('never releases on a clock when the release time is infinite', async () => {
      const { cache, disposed, timers, advance } = clockedCache({ releaseAfterMs: Infinity });
      await loaded(cache, 'a');
      await loaded(cache, 'b');
      advance(1e9);
      expect([disposed, timers.size, cache.size]).toEqual([[], 0, 2]);
    });
  });
});
