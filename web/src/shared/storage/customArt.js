// The custom art record in IndexedDB, read by the character renderer. Only the headless pages'
// first read of a run writes it (the kept record, once).
import { isPlainObject } from './localStore.js';

export const CUSTOM_ART_DB = 'kivo_custom_art_db';
export const CUSTOM_ART_STORE = 'packs';
export const CUSTOM_ART_KEY = 'active_pack';

const MODE_KEYS = Object.freeze({
  sprite_strip: ['all'],
  four_pose_sheet: ['idle', 'typing', 'happy', 'thinking'],
  single_portrait: ['idle', 'typing', 'happy', 'thinking'],
});
const IMAGE_DATA_URL = /^data:image\/(png|webp|gif|jpeg);base64,[A-Za-z0-9+/]+=*$/;

/** The record as the renderer may use it, or null when it breaks any rule. */
export function validateCustomArtRecord(value) {
  if (!isPlainObject(value) || !Object.hasOwn(MODE_KEYS, value.mode)) return null;
  const keys = MODE_KEYS[value.mode];
  let frameCount = 1;
  if (value.mode === 'sprite_strip') {
    if (!Number.isInteger(value.frameCount) || value.frameCount < 1 || value.frameCount > 64) return null;
    frameCount = value.frameCount;
  }
  if (!isPlainObject(value.dataUrls)) return null;
  const dataUrls = {};
  for (const key of keys) {
    const url = value.dataUrls[key];
    if (url === undefined) continue;
    if (typeof url !== 'string' || !IMAGE_DATA_URL.test(url)) return null;
    dataUrls[key] = url;
  }
  if (!dataUrls[keys[0]]) return null;
  if (value.updatedAt !== undefined && !Number.isFinite(value.updatedAt)) return null;
  return { mode: value.mode, frameCount, dataUrls, updatedAt: value.updatedAt ?? 0 };
}

function openDatabase(factory) {
  return new Promise((resolve, reject) => {
    const request = factory.open(CUSTOM_ART_DB, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(CUSTOM_ART_STORE)) {
        request.result.createObjectStore(CUSTOM_ART_STORE);
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// Set in this origin's database once the kept record has been put in (or found not needed).
const KEPT_COPY_IN_KEY = 'kept_copy_in';

/**
 * Reads the active record; resolves null when absent, invalid or IndexedDB is unavailable. The
 * headless program serves each run's pages under a new origin, whose database starts empty: it
 * keeps the record for the next runs (`keepCustomArt`) and hands it back to the page that asks
 * (`readKeptCustomArt`, fetched only here: the record can be megabytes). The kept record goes into
 * the new origin's database once; from then on that database is what holds, and what it holds (a
 * record, or none after a removal) is what is kept.
 */
export async function readCustomArtRecord(factory = globalThis.indexedDB) {
  const internals = typeof window === 'undefined' ? undefined : window.__KIVO_INTERNALS__;
  if (typeof internals?.keepCustomArt !== 'function') return (await readDatabaseRecord(factory)).record;
  const readKept = () => internals.readKeptCustomArt().then(validateCustomArtRecord);
  const read = await readDatabaseRecord(factory, readKept);
  // Without a database to hold it, the kept record is all there is.
  if (read.noDatabase) return readKept().catch(() => null);
  // The kept record could not be fetched: the database was not seeded, and nothing is kept from it.
  // A record just put in from the kept one is what is kept already.
  if (read.settled && !read.seeded) internals.keepCustomArt(read.record);
  return read.record;
}

function request(made) {
  return new Promise((resolve, reject) => {
    made.onsuccess = () => resolve(made.result);
    made.onerror = () => reject(made.error);
  });
}

// The valid record of the database (null: none) as `record`. With `readKept` (headless pages), the
// first read of the origin fetches the kept record and puts it in where the database holds none
// (`seeded`; `settled` false when that fetch failed: nothing was put in). `noDatabase` when there
// is none. The writes are not waited for: a page shows the record at once, and should they fail,
// the next read puts it in.
async function readDatabaseRecord(factory, readKept) {
  if (!factory) return { record: null, noDatabase: true };
  let db;
  try {
    db = await openDatabase(factory);
    const readonly = db.transaction(CUSTOM_ART_STORE, 'readonly').objectStore(CUSTOM_ART_STORE);
    const found = validateCustomArtRecord(await request(readonly.get(CUSTOM_ART_KEY)));
    if (!readKept || (await request(readonly.get(KEPT_COPY_IN_KEY)))) return { record: found, settled: true };
    let kept;
    try {
      kept = await readKept();
    } catch {
      return { record: found, settled: false };
    }
    // Looked at again with the writes in one transaction: two pages of a new origin seed it once.
    const transaction = db.transaction(CUSTOM_ART_STORE, 'readwrite');
    const store = transaction.objectStore(CUSTOM_ART_STORE);
    const record = validateCustomArtRecord(await request(store.get(CUSTOM_ART_KEY)));
    if (await request(store.get(KEPT_COPY_IN_KEY))) return { record, settled: true };
    const seeded = !record && !!kept;
    if (seeded) store.put(kept, CUSTOM_ART_KEY);
    store.put(true, KEPT_COPY_IN_KEY);
    return { record: seeded ? kept : record, settled: true, seeded };
  } catch {
    return { record: null, noDatabase: readKept !== undefined };
  } finally {
    db?.close();
  }
}
