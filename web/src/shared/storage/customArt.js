// The custom art record in IndexedDB, read by the character renderer. Nothing here writes it; the
// headless pages hand a record written there to the program, which keeps it, and then take it out.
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

// The database as someone made it in this origin, or null when there is none: none is made.
function openWritten(factory) {
  return new Promise((resolve) => {
    const opening = factory.open(CUSTOM_ART_DB);
    opening.onupgradeneeded = () => opening.transaction.abort();
    opening.onsuccess = () => resolve(opening.result);
    opening.onerror = (event) => {
      event?.preventDefault?.();
      resolve(null);
    };
  });
}

function request(made) {
  return new Promise((resolve, reject) => {
    made.onsuccess = () => resolve(made.result);
    made.onerror = () => reject(made.error);
  });
}

// What the database of this origin holds under the record's key (`raw`, undefined when none), or
// null when nothing made the database here.
async function readWritten(factory) {
  if (!factory) return null;
  let db;
  try {
    db = await openWritten(factory);
    if (!db) return null;
    if (!db.objectStoreNames.contains(CUSTOM_ART_STORE)) return { raw: undefined };
    return { raw: await request(db.transaction(CUSTOM_ART_STORE, 'readonly').objectStore(CUSTOM_ART_STORE).get(CUSTOM_ART_KEY)) };
  } catch {
    return null;
  } finally {
    db?.close();
  }
}

// The program keeps `raw` now: the database goes, unless it was written again meanwhile (the next
// read hands that over).
async function takeOut(factory, raw) {
  const now = await readWritten(factory);
  if (now && JSON.stringify(now.raw) === JSON.stringify(raw)) factory.deleteDatabase(CUSTOM_ART_DB);
}

/**
 * Reads the active record; resolves null when absent, invalid or IndexedDB is unavailable. The
 * headless program serves each run's pages under a new origin that outlives the run, so its pages
 * write nothing there: the program keeps the record and hands it to the page that asks
 * (`readKeptCustomArt`, fetched only here: the record can be megabytes). A record someone wrote into
 * the origin's database (a removal too: a database without one) is the one chosen: it is handed
 * to the program (`keepCustomArt`) and, once kept, taken out of the database. One the program does
 * not keep (past its bound) stays there, the only copy.
 */
export async function readCustomArtRecord(factory = globalThis.indexedDB) {
  const internals = typeof window === 'undefined' ? undefined : window.__KIVO_INTERNALS__;
  const written = await readWritten(factory);
  if (internals?.transport !== 'headless') return validateCustomArtRecord(written?.raw);
  if (!written) {
    if (typeof internals.readKeptCustomArt !== 'function') return null;
    return internals.readKeptCustomArt().then(validateCustomArtRecord, () => null);
  }
  const record = validateCustomArtRecord(written.raw);
  if (typeof internals.keepCustomArt === 'function') {
    Promise.resolve(internals.keepCustomArt(record)).then((kept) => (kept ? takeOut(factory, written.raw) : undefined))
      .catch(() => {});
  }
  return record;
}
