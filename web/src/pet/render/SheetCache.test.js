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
});
