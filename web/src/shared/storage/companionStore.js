// The companion keys of the browser preview: legacy override, overlay with its backup, word packs.
import { StorageKey } from './keys.js';
import { isPlainObject, readJson, readText, removeKey, writeJson, writeText } from './localStore.js';

export const BROWSER_CONFIG_DIR = 'localStorage://kivo.companion';
const PACK_SUFFIX = '.kivopack.json';

export function readLegacyOverrideText() {
  return readText(StorageKey.companionLegacyConfig);
}

export function readOverlayText() {
  return readText(StorageKey.companionOverlay);
}

/** Stores the overlay object as two-space-indented JSON. */
export function saveOverlay(overlay) {
  return writeJson(StorageKey.companionOverlay, overlay, 2);
}

/** Removes the overlay, keeping the text it had as the backup when there was one. */
export function resetOverlay() {
  const previous = readOverlayText();
  if (previous !== null) writeText(StorageKey.companionOverlayBackup, previous);
  removeKey(StorageKey.companionOverlay);
}

/** Stored packs; entries lacking a string file name or content are dropped. */
export function readPacks() {
  const value = readJson(StorageKey.companionPacks);
  if (!Array.isArray(value)) return [];
  return value
    .filter((entry) => isPlainObject(entry) && typeof entry.filename === 'string' && typeof entry.content === 'string')
    .map(({ filename, content }) => ({ filename, content }));
}

/** "x.json" → "x.kivopack.json", "x" → "x.kivopack.json", "x.kivopack.json" unchanged. */
export function packFileName(name) {
  const base = typeof name === 'string' ? name : '';
  if (base.endsWith(PACK_SUFFIX)) return base;
  if (base.endsWith('.json')) return base.slice(0, -'.json'.length) + PACK_SUFFIX;
  return base + PACK_SUFFIX;
}

/** Stores a pack, replacing one of the same name; returns the name it was stored under. */
export function importPack(name, content) {
  const filename = packFileName(name);
  const packs = readPacks();
  const entry = { filename, content: String(content) };
  const index = packs.findIndex((pack) => pack.filename === filename);
  if (index >= 0) packs[index] = entry;
  else packs.push(entry);
  writeJson(StorageKey.companionPacks, packs);
  return filename;
}

export function deletePack(filename) {
  writeJson(
    StorageKey.companionPacks,
    readPacks().filter((pack) => pack.filename !== filename),
  );
}

/** The companion snapshot as the browser preview builds it from storage. */
export function readBrowserCompanionSnapshot() {
  const legacyOverride = readLegacyOverrideText();
  const customOverlay = readOverlayText();
  const externalPacks = readPacks();
  const packStamp = externalPacks.map((pack) => `${pack.filename}:${pack.content.length}`).join(',');
  return {
    stamp: `web|${legacyOverride === null ? 0 : legacyOverride.length}|${customOverlay ?? ''}|${packStamp}`,
    customOverlay,
    legacyOverride,
    externalPacks,
    configDir: BROWSER_CONFIG_DIR,
  };
}
