// The custom art record in IndexedDB, read by the character renderer. Nothing writes it.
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

/**
 * Reads the active record; resolves null when absent, invalid or IndexedDB is unavailable. The
 * headless program serves each run's pages under a new origin, whose database starts empty: it
 * keeps the record for the next runs (`keepCustomArt`) and hands it back (`keptCustomArt`), which
 * stands in while this origin's database holds none.
 */
export async function readCustomArtRecord(factory = globalThis.indexedDB) {
  const internals = typeof window === 'undefined' ? undefined : window.__KIVO_INTERNALS__;
  const found = await readDatabaseRecord(factory);
  if (typeof internals?.keepCustomArt !== 'function') return found;
  if (found) {
    internals.keepCustomArt(found);
    return found;
  }
  return validateCustomArtRecord(internals.keptCustomArt);
}

async function readDatabaseRecord(factory) {
  if (!factory) return null;
  let db;
  try {
    db = await openDatabase(factory);
    const value = await new Promise((resolve, reject) => {
      const request = db.transaction(CUSTOM_ART_STORE, 'readonly').objectStore(CUSTOM_ART_STORE).get(CUSTOM_ART_KEY);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    return validateCustomArtRecord(value);
  } catch {
    return null;
  } finally {
    db?.close();
  }
}
