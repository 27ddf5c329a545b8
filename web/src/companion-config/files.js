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

// The overlay a save of this page is on its way with (its text; null for a reset), so the page shows
// it, and builds the next edit on it, while the save waits for a run that does not answer
// (shell/saves.js). A later save replaces it; once the save is kept or refused the files show.
const saving = { overlay: undefined, count: 0 };
let lastSnapshot = null;
let showedSaving = false;  // the last snapshot read held a save on its way

function withOverlayOnItsWay(snapshot) {
  if (saving.overlay === undefined) return snapshot;
  return { ...snapshot, stamp: `${snapshot.stamp}|saving-${saving.count}`, customOverlay: saving.overlay };
}

export async function readCompanionSnapshot() {
  if (!isInsideApp()) return readBrowserCompanionSnapshot();
  try {
    lastSnapshot = normalizeSnapshot(await call('read_companion_snapshot'));
  } catch (error) {
    // A save that was shown and is not kept any more: the files as last read, once.
    if (!lastSnapshot || (saving.overlay === undefined && !showedSaving)) throw error;
  }
  showedSaving = saving.overlay !== undefined;
  return withOverlayOnItsWay(lastSnapshot);
}

export async function readCompanionStamp() {
  const stamp = String(await call('companion_config_stamp'));
  return saving.overlay === undefined ? stamp : `${stamp}|saving-${saving.count}`;
}

async function write(native, browser) {
  if (isInsideApp()) await native();
  else browser();
  announceCompanionOverlayChange();
}

// A save of the whole overlay: the page shows it from the moment it is made.
function writeOverlay(text, native, browser) {
  if (!isInsideApp()) return write(native, browser);
  const mine = ++saving.count;
  saving.overlay = text;
  dispatchPageEvent(COMPANION_OVERLAY_UPDATED_EVENT);
  const done = () => {
    if (saving.count !== mine) return;
    saving.overlay = undefined;
    dispatchPageEvent(COMPANION_OVERLAY_UPDATED_EVENT);
  };
  return native().then(() => {
    done();
    crossWindowBus.emit({ type: BusMessage.COMPANION_OVERLAY_UPDATED });
  }, (error) => {
    done();
    throw error;
  });
}

export function saveCompanionOverlay(overlay) {
  const json = JSON.stringify(overlay, null, 2);
  return writeOverlay(json, () => call('save_companion_overlay', { json }), () => saveOverlay(overlay));
}

export function resetCompanionOverlay() {
  return writeOverlay(null, () => call('reset_companion_overlay'), () => resetOverlay());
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
