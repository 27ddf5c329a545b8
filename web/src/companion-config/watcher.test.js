import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

let watcher;
let stamp;
let composeFails;
let deps;
let busHandlers;

async function settle() {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  watcher = await import('./watcher.js');
  stamp = 'a';
  composeFails = false;
  busHandlers = new Set();
  deps = {
    now: () => new Date(2026, 5, 10, 14, 5).getTime(),
    readSkin: vi.fn(() => 'classic'),
    insideApp: () => true,
    readStamp: vi.fn(async () => stamp),
    readSnapshot: vi.fn(async () => ({ stamp })),
    compose: vi.fn(({ snapshot }) => {
      if (composeFails) throw new Error('Companion profile $ is not valid JSON');
      return { config: { stamp: snapshot.stamp } };
    }),
    bus: { subscribe: (h) => { busHandlers.add(h); return () => busHandlers.delete(h); } },
    loadEvent: async () => ({ listen: async () => () => {} }),
  };
});
afterEach(() => {
  vi.useRealTimers();
});

describe('watchCompanionConfig', () => {
  it('composes once, polls the stamp cheaply and recomposes only on change', async () => {
    const bundles = [];
    const stop = watcher.watchCompanionConfig((b) => bundles.push(b.config.stamp), vi.fn(), deps);
    await settle();
    expect(bundles).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(3000);
    expect(deps.readStamp).toHaveBeenCalledTimes(1);
    expect(deps.readSnapshot).toHaveBeenCalledTimes(1);
    stamp = 'b';
    await vi.advanceTimersByTimeAsync(3000);
    expect(bundles).toEqual(['a', 'b']);
    expect(watcher.currentCompanionBundle().config.stamp).toBe('b');
    stop();
  });

  it('does not retry a failing composition on the poll, but does on a forced refresh', async () => {
    composeFails = true;
    const errors = [];
    const stop = watcher.watchCompanionConfig(vi.fn(), (e) => errors.push(e.message), deps);
    await settle();
    expect(errors).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(9000);
    expect(deps.compose).toHaveBeenCalledTimes(1);
    composeFails = false;
    for (const h of busHandlers) h({ type: 'COMPANION_OVERLAY_UPDATED' });
    await settle();
    expect(deps.compose).toHaveBeenCalledTimes(2);
    expect(errors).toHaveLength(1);
    stop();
  });

  it('reports a failed snapshot read and reads again on the next poll', async () => {
    deps.readSnapshot.mockRejectedValueOnce('companion file exceeds the size limit');
    const onError = vi.fn();
    const onBundle = vi.fn();
    const stop = watcher.watchCompanionConfig(onBundle, onError, deps);
    await settle();
    expect(onError).toHaveBeenCalledWith('companion file exceeds the size limit');
    expect(watcher.currentCompanionBundle().config.version).toBe(1); // built-in profile meanwhile
    await vi.advanceTimersByTimeAsync(3000);
    expect(onBundle).toHaveBeenCalledTimes(1);
    stop();
  });

  it('recomposes when the skin or the hour changes and stops listening when stopped', async () => {
    const onBundle = vi.fn();
    const stop = watcher.watchCompanionConfig(onBundle, vi.fn(), deps);
    await settle();
    deps.readSkin.mockReturnValue('jinli');
    await vi.advanceTimersByTimeAsync(3000);
    expect(onBundle).toHaveBeenCalledTimes(2);
    deps.now = () => new Date(2026, 5, 10, 15, 0).getTime();
    stop();
    expect(busHandlers.size).toBe(0);
    await vi.advanceTimersByTimeAsync(6000);
    window.dispatchEvent(new Event('kivo-companion-overlay-updated'));
    await settle();
    expect(onBundle).toHaveBeenCalledTimes(2);
  });

  it('refreshes on storage events for companion and skin keys only', async () => {
    deps.insideApp = () => false;
    const onBundle = vi.fn();
    const stop = watcher.watchCompanionConfig(onBundle, vi.fn(), deps);
    await settle();
    window.dispatchEvent(new StorageEvent('storage', { key: 'unrelated' }));
    await settle();
    expect(deps.compose).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new StorageEvent('storage', { key: 'kivo_pet_skin_v1' }));
    await settle();
    window.dispatchEvent(new StorageEvent('storage', { key: 'kivo.companion.packs.v2' }));
    await settle();
    expect(deps.compose).toHaveBeenCalledTimes(3);
    stop();
  });
});

describe('hourKey', () => {
  it('uses local time with a zero-based month and no padding', () => {
    expect(watcher.hourKey(new Date(2026, 0, 5, 7))).toBe('2026-0-5-7');
  });
});
