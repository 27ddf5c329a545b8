// Page-side access to the companion files: the native commands inside the application, page
// storage in the browser preview. Every successful write is announced to all pages.
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { loadShellCore } from '../shared/app/shellModules.js';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage, COMPANION_OVERLAY_UPDATED_EVENT, dispatchPageEvent } from '../shared/bus/messages.js';
import {
  deletePack, importPack, readBrowserCompanionSnapshot, resetOverlay, saveOverlay,
} from '../shared/storage/companionStore.js';
import { isPlainObject } from './schema.js';

async function call(command, args = {}) {
  const { invoke } = await loadShellCore();
  return invoke(command, args);
}

export function announceCompanionOverlayChange() {
  dispatchPageEvent(COMPANION_OVERLAY_UPDATED_EVENT);
  crossWindowBus.emit({ type: BusMessage.COMPANION_OVERLAY_UPDATED });
}

const textOrNull = (v) => (typeof v === 'string' ? v : null);

/** A snapshot from the native side, narrowed to the shape the composer relies on. */
export function normalizeSnapshot(value) {
  const s = isPlainObject(value) ? value : {};
  const packs = Array.isArray(s.externalPacks) ? s.externalPacks : [];
  return {
    stamp: typeof s.stamp === 'string' ? s.stamp : '',
    customOverlay: textOrNull(s.customOverlay),
    legacyOverride: textOrNull(s.legacyOverride),
    externalPacks: packs
      .filter((p) => isPlainObject(p) && typeof p.filename === 'string' && typeof p.content === 'string')
      .map(({ filename, content }) => ({ filename, content })),
    configDir: typeof s.configDir === 'string' ? s.configDir : '',
  };
}

export async function readCompanionSnapshot() {
  if (!isInsideApp()) return readBrowserCompanionSnapshot();
  return normalizeSnapshot(await call('read_companion_snapshot'));
}

export async function readCompanionStamp() {
  return String(await call('companion_config_stamp'));
}

async function write(native, browser) {
  if (isInsideApp()) await native();
  else browser();
  announceCompanionOverlayChange();
}

export function saveCompanionOverlay(overlay) {
  return write(
    () => call('save_companion_overlay', { json: JSON.stringify(overlay, null, 2) }),
    () => saveOverlay(overlay),
  );
}

export function resetCompanionOverlay() {
  return write(() => call('reset_companion_overlay'), () => resetOverlay());
}

export function importCompanionPack(filename, content) {
  return write(
    () => call('import_companion_pack', { filename, content }),
    () => importPack(filename, content),
  );
}

export function deleteCompanionPack(filename) {
  return write(() => call('delete_companion_pack', { filename }), () => deletePack(filename));
}
