// The headless program keeps the custom art record for the next runs' pages, whose origin (and so
// whose database) is new each run.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readCustomArtRecord } from './customArt.js';

const record = (idle) => ({ mode: 'single_portrait', frameCount: 1, dataUrls: { idle }, updatedAt: 3 });
const ART = record('data:image/png;base64,AAAA');
const OTHER = record('data:image/png;base64,BBBB');

// A database holding `value` under the active key (undefined: nothing there).
function databaseWith(value) {
  const later = (request, result) => queueMicrotask(() => { request.result = result; request.onsuccess?.(); });
  const db = {
    objectStoreNames: { contains: () => true },
    transaction: () => ({ objectStore: () => ({ get: () => { const request = {}; later(request, value); return request; } }) }),
    close: () => {},
  };
  return { open: () => { const request = {}; later(request, db); return request; } };
}

afterEach(() => {
  delete window.__KIVO_INTERNALS__;
});

describe('custom art across headless runs', () => {
  it.each([
    ['the database has it', databaseWith(ART), undefined, ART, [ART]],
    ['the database has it and the kept one is older', databaseWith(ART), JSON.parse(JSON.stringify(OTHER)), ART, [ART]],
    ['only the kept one is there', databaseWith(undefined), ART, ART, []],
    ['there is no database', null, ART, ART, []],
    ['the kept one breaks the rules', databaseWith(undefined), { mode: 'sprite_strip', dataUrls: { all: 'javascript:1' } }, null, []],
    ['neither has one', databaseWith(undefined), null, null, []],
  ])('shows the right record when %s', async (_case, factory, kept, shown, keptNow) => {
    const keepCustomArt = vi.fn();
    window.__KIVO_INTERNALS__ = { transport: 'headless', keptCustomArt: kept, keepCustomArt };
    expect(await readCustomArtRecord(factory)).toEqual(shown);
    expect(keepCustomArt.mock.calls.map(([value]) => value)).toEqual(keptNow);
  });

  it('reads the database alone outside the headless host', async () => {
    window.__KIVO_INTERNALS__ = { transport: 'desktop' };
    expect(await readCustomArtRecord(databaseWith(undefined))).toBeNull();
    expect(await readCustomArtRecord(databaseWith(ART))).toEqual(ART);
  });
});
