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
 * keeps the record for the next runs (`keepCustomArt`) and hands it back (`keptCustomArt`). The
 * kept record goes into the new origin's database once; from then on that database is what holds,
 * and what it holds (a record, or none after a removal) is what is kept.
 */
export async function readCustomArtRecord(factory = globalThis.indexedDB) {
  const internals = typeof window === 'undefined' ? undefined : window.__KIVO_INTERNALS__;
  if (typeof internals?.keepCustomArt !== 'function') return readDatabaseRecord(factory);
  const kept = validateCustomArtRecord(internals.keptCustomArt);
  const read = await readDatabaseRecord(factory, kept);
  // Without a database to hold it, the kept record is all there is.
  if (read === undefined) return kept;
  internals.keepCustomArt(read);
  return read;
}

function request(made) {
  return new Promise((resolve, reject) => {
    made.onsuccess = () => resolve(made.result);
    made.onerror = () => reject(made.error);
  });
}

// The valid record of the database (null: none); with `kept` (headless pages), the first read of
// the origin puts `kept` in where the database holds none. Resolves undefined when there is no
// database to read.
async function readDatabaseRecord(factory, kept) {
  if (!factory) return kept === undefined ? null : undefined;
  let db;
  try {
    db = await openDatabase(factory);
    if (kept === undefined) {
      const store = db.transaction(CUSTOM_ART_STORE, 'readonly').objectStore(CUSTOM_ART_STORE);
      return validateCustomArtRecord(await request(store.get(CUSTOM_ART_KEY)));
    }
    return await new Promise((resolve, reject) => {
      const transaction = db.transaction(CUSTOM_ART_STORE, 'readwrite');
      const store = transaction.objectStore(CUSTOM_ART_STORE);
      let record = null;
      transaction.oncomplete = () => resolve(record);
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error);
      // Both reads and the writes in one transaction: two pages of a new origin seed it once.
      const found = store.get(CUSTOM_ART_KEY);
      found.onsuccess = () => {
        record = validateCustomArtRecord(found.result);
        const keptIn = store.get(KEPT_COPY_IN_KEY);
        keptIn.onsuccess = () => {
          if (keptIn.result) return;
          if (!record && kept) {
            store.put(kept, CUSTOM_ART_KEY);
            record = kept;
          }
          store.put(true, KEPT_COPY_IN_KEY);
        };
      };
    });
  } catch {
    return kept === undefined ? null : undefined;
  } finally {
    db?.close();
  }
}
