// The pet's skin; this key is its only home.
import { StorageKey } from './keys.js';
import { readText, writeText } from './localStore.js';

export const SKIN_IDS = Object.freeze(['classic', 'qingci', 'jinli', 'shanhai']);
export const DEFAULT_SKIN = 'classic';

export function normalizeSkinId(value) {
  return SKIN_IDS.includes(value) ? value : DEFAULT_SKIN;
}

export function readStoredSkin() {
  return normalizeSkinId(readText(StorageKey.petSkin));
}

/** Stores the narrowed id and returns it. */
export function saveStoredSkin(skinId) {
  const skin = normalizeSkinId(skinId);
  writeText(StorageKey.petSkin, skin);
  return skin;
}
