// The headless program keeps the custom art record for the next runs' pages, whose origin (and so
// whose database) is new each run.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CUSTOM_ART_KEY, readCustomArtRecord } from './customArt.js';

const record = (idle) => ({ mode: 'single_portrait', frameCount: 1, dataUrls: { idle }, updatedAt: 3 });
const ART = record('data:image/png;base64,AAAA');
const OTHER = record('data:image/png;base64,BBBB');

// A database of one store holding `entries` (key -> value); `entries` shows what was written.
function databaseWith(value, entries = new Map(value === undefined ? [] : [[CUSTOM_ART_KEY, value]])) {
  const later = (request, result) => queueMicrotask(() => { request.result = result; request.onsuccess?.(); });
  const transaction = () => {
    let open = 0;
    const tx = {};
    const settle = () => queueMicrotask(() => { if (open === 0) tx.oncomplete?.(); });
    const run = (answer) => {
      const request = {};
      open += 1;
      queueMicrotask(() => {
        request.result = answer();
        request.onsuccess?.();
        open -= 1;
        settle();
      });
      return request;
    };
    tx.objectStore = () => ({
      get: (key) => run(() => entries.get(key)),
      put: (value, key) => run(() => { entries.set(key, structuredClone(value)); return key; }),
    });
    return tx;
  };
  const db = { objectStoreNames: { contains: () => true }, transaction, close: () => {} };
  return { open: () => { const request = {}; later(request, db); return request; }, entries };
}

afterEach(() => {
  delete window.__KIVO_INTERNALS__;
});

// The page's internals: the kept record (fetched from the program on demand) and what it keeps.
function headless(kept) {
  const internals = {
    transport: 'headless',
    readKeptCustomArt: vi.fn(async () => {
      if (kept instanceof Error) throw kept;
      return kept === undefined ? null : structuredClone(kept);
    }),
    keepCustomArt: vi.fn(),
  };
  window.__KIVO_INTERNALS__ = internals;
  return internals;
}

describe('custom art across headless runs', () => {
  // The last column: what the page asked the program to keep. The rows where only the kept record
  // is there now put it into the new origin's database (it used to stand in for it on every read);
  // it is what the program keeps already.
  it.each([
    ['the database has it', databaseWith(ART), undefined, ART, [ART]],
    ['the database has it and the kept one is older', databaseWith(ART), OTHER, ART, [ART]],
    ['only the kept one is there', databaseWith(undefined), ART, ART, []],
    ['there is no database', null, ART, ART, []],
    ['the kept one breaks the rules', databaseWith(undefined), { mode: 'sprite_strip', dataUrls: { all: 'javascript:1' } }, null, [null]],
    ['neither has one', databaseWith(undefined), null, null, [null]],
  ])('shows the right record when %s', async (_case, factory, kept, shown, keptNow) => {
    const { keepCustomArt } = headless(kept);
    expect(await readCustomArtRecord(factory)).toEqual(shown);
    expect(keepCustomArt.mock.calls.map(([value]) => value)).toEqual(keptNow);
  });

  it('fetches the kept record for the first read of a new origin alone, and then a removal or a broken record is kept', async () => {
    const db = databaseWith(undefined);
    const { keepCustomArt, readKeptCustomArt } = headless(ART);
    expect(await readCustomArtRecord(db)).toEqual(ART);
    expect(db.entries.get(CUSTOM_ART_KEY)).toEqual(ART);
    expect(await readCustomArtRecord(db)).toEqual(ART);
    expect(readKeptCustomArt).toHaveBeenCalledTimes(1);

    for (const removal of [undefined, { mode: 'single_portrait', dataUrls: { idle: 'http://x/a.png' } }]) {
      db.entries.set(CUSTOM_ART_KEY, removal);
      keepCustomArt.mockClear();
      expect(await readCustomArtRecord(db)).toBeNull();
      expect(keepCustomArt.mock.calls).toEqual([[null]]);
    }
    expect(readKeptCustomArt).toHaveBeenCalledTimes(1);
  });

  it('neither seeds nor drops anything while the kept record cannot be fetched, and seeds it once it can', async () => {
    const db = databaseWith(undefined);
    const internals = headless(new Error('HTTP 503'));
    expect(await readCustomArtRecord(db)).toBeNull();
    expect(internals.keepCustomArt).not.toHaveBeenCalled();
    expect(db.entries.size).toBe(0);

    internals.readKeptCustomArt.mockImplementation(async () => structuredClone(ART));
    expect(await readCustomArtRecord(db)).toEqual(ART);
    expect(db.entries.get(CUSTOM_ART_KEY)).toEqual(ART);
  });

  it('reads the database alone outside the headless host', async () => {
    window.__KIVO_INTERNALS__ = { transport: 'desktop' };
    expect(await readCustomArtRecord(databaseWith(undefined))).toBeNull();
    expect(await readCustomArtRecord(databaseWith(ART))).toEqual(ART);
  });
});
