// The headless program keeps the custom art record for the pages, whose origin is new each run and
// outlives it: the pages read the record from the program and write nothing into the origin's
// database; a record someone wrote there is handed over and, once kept, taken out.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CUSTOM_ART_DB, CUSTOM_ART_KEY, readCustomArtRecord } from './customArt.js';

const record = (idle) => ({ mode: 'single_portrait', frameCount: 1, dataUrls: { idle }, updatedAt: 3 });
const ART = record('data:image/png;base64,AAAA');
const OTHER = record('data:image/png;base64,BBBB');
const BROKEN = { mode: 'sprite_strip', dataUrls: { all: 'javascript:1' } };

// An origin's IndexedDB: `entries` is the art database's store (key -> value), null while there is
// no such database. Opening without a version makes one only through an upgrade nobody aborts.
function originWith(entries) {
  const origin = { entries, made: 0 };
  const later = (fn) => queueMicrotask(fn);
  const db = () => ({
    objectStoreNames: { contains: () => true },
    transaction: () => ({
      objectStore: () => ({
        get: (key) => {
          const request = {};
          later(() => { request.result = structuredClone(origin.entries.get(key)); request.onsuccess?.(); });
          return request;
        },
      }),
    }),
    close: () => {},
  });
  origin.open = (name, version) => {
    const request = {};
    later(() => {
      if (origin.entries) {
        request.result = db();
        request.onsuccess?.();
        return;
      }
      let aborted = false;
      request.transaction = { abort: () => { aborted = true; } };
      request.result = db();
      request.onupgradeneeded?.();
      if (aborted) {
        request.error = new Error('AbortError');
        request.onerror?.({ preventDefault() {} });
        return;
      }
      origin.made += 1;
      origin.entries = new Map();
      expect(version).toBe(1);
      request.onsuccess?.();
    });
    return request;
  };
  origin.deleteDatabase = (name) => {
    expect(name).toBe(CUSTOM_ART_DB);
    origin.entries = null;
  };
  return origin;
}
const written = (value) => originWith(new Map(value === undefined ? [] : [[CUSTOM_ART_KEY, value]]));

afterEach(() => {
  delete window.__KIVO_INTERNALS__;
});

// The page's internals: the record the program keeps, and whether it keeps what it is handed.
function headless(kept, keeps = true) {
  let answer;
  const internals = {
    transport: 'headless',
    readKeptCustomArt: vi.fn(async () => {
      if (kept instanceof Error) throw kept;
      return kept === undefined ? null : structuredClone(kept);
    }),
    keepCustomArt: vi.fn(() => new Promise((done) => { answer = () => done(keeps); })),
    answer: async () => {
      answer();
      await new Promise((done) => setTimeout(done, 0));
    },
  };
  window.__KIVO_INTERNALS__ = internals;
  return internals;
}

describe('custom art in the headless pages', () => {
  // Nothing written in the origin: the program's record, and the origin is left without a database.
  it.each([
    ['keeps one', ART, ART],
    ['keeps none', null, null],
    ['keeps one that breaks the rules', BROKEN, null],
    ['cannot be reached', new Error('HTTP 503'), null],
  ])('shows the program\'s record and makes no database when the program %s', async (_case, kept, shown) => {
    const origin = originWith(null);
    const internals = headless(kept);
    expect(await readCustomArtRecord(origin)).toEqual(shown);
    expect(internals.keepCustomArt).not.toHaveBeenCalled();
    expect([origin.entries, origin.made]).toEqual([null, 0]);
  });

  it('reads the program\'s record where the browser has no IndexedDB', async () => {
    headless(ART);
    expect(await readCustomArtRecord(null)).toEqual(ART);
  });

  // A record written into the origin's database is the one chosen, whatever the program kept; a
  // database without one (or with a broken one) chooses none.
  it.each([
    ['a record', ART, ART],
    ['no record', undefined, null],
    ['a broken record', BROKEN, null],
  ])('hands %s written in the origin to the program and takes it out once kept', async (_case, value, chosen) => {
    const origin = written(value);
    const internals = headless(OTHER);
    expect(await readCustomArtRecord(origin)).toEqual(chosen);
    expect(internals.keepCustomArt.mock.calls).toEqual([[chosen]]);
    expect(internals.readKeptCustomArt).not.toHaveBeenCalled();
    expect(origin.entries).not.toBeNull();
    await internals.answer();
    expect(origin.entries).toBeNull();
  });

  it('leaves a record the program does not keep (past its bound) where it is, the only copy', async () => {
    const origin = written(ART);
    const internals = headless(null, false);
    expect(await readCustomArtRecord(origin)).toEqual(ART);
    await internals.answer();
    expect(origin.entries.get(CUSTOM_ART_KEY)).toEqual(ART);
  });

  it('leaves a record written again before the earlier one was kept, for the next read', async () => {
    const origin = written(ART);
    const internals = headless(null);
    await readCustomArtRecord(origin);
    origin.entries.set(CUSTOM_ART_KEY, OTHER);
    await internals.answer();
    expect(origin.entries.get(CUSTOM_ART_KEY)).toEqual(OTHER);
  });

  it('reads the database alone outside the headless host', async () => {
    window.__KIVO_INTERNALS__ = { transport: 'desktop' };
    expect(await readCustomArtRecord(written(undefined))).toBeNull();
    expect(await readCustomArtRecord(written(ART))).toEqual(ART);
  });
});
