// Keeps the effective companion profile current: a cheap stamp poll every 3 s, recomposition when
// the files, the skin or the local hour change, and forced refreshes on change notices.
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { loadShellEvent } from '../shared/app/shellModules.js';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage, COMPANION_OVERLAY_UPDATED_EVENT } from '../shared/bus/messages.js';
import { COMPANION_KEY_PREFIX, StorageKey } from '../shared/storage/keys.js';
import { readStoredSkin } from '../shared/storage/skin.js';
import { BUILTIN_COMPANION_PROFILE } from './builtinProfile.js';
import { composeCompanionConfig } from './composer.js';
import { readCompanionSnapshot, readCompanionStamp } from './files.js';
import { freshCompanionOverlay } from './overlay.js';

export const POLL_INTERVAL_MS = 3000;
export const NATIVE_OVERLAY_EVENT = 'kivo://companion-overlay-updated';

// Shared by every watcher of the page.
let lastValidBundle = null;
let lastValidProfile = null;

export function lastValidCompanionBundle() {
  return lastValidBundle;
}

export function currentCompanionBundle() {
  return lastValidBundle ?? {
    config: lastValidProfile ?? BUILTIN_COMPANION_PROFILE,
    overlay: freshCompanionOverlay(),
    externalPacks: [],
    quarantined: [],
    legacyRawOverride: false,
  };
}

export function hourKey(date) {
  return [date.getFullYear(), date.getMonth(), date.getDate(), date.getHours()].join('-');
}

/**
 * Starts watching; onBundle gets every newly composed bundle, onError every failed read or
 * composition. Returns the stop function. `deps` replaces clock, skin, reader and composer in tests.
 */
export function watchCompanionConfig(onBundle, onError, deps = {}) {
  const now = deps.now ?? (() => Date.now());
  const readSkin = deps.readSkin ?? readStoredSkin;
  const readSnapshot = deps.readSnapshot ?? readCompanionSnapshot;
  const readStamp = deps.readStamp ?? readCompanionStamp;
  const compose = deps.compose ?? composeCompanionConfig;
  const insideApp = deps.insideApp ?? isInsideApp;

  let running = true;
  let busy = false;
  let rerun = false;
  let lastKey = null;
  let lastFailed = false;
  const cleanups = [];

  const report = (error) => {
    if (running) onError?.(error);
  };

  async function refresh(forced) {
    if (!running) return;
    if (busy) {
      rerun = true;
      return;
    }
    busy = true;
    try {
      const skin = readSkin();
      const time = now();
      const hour = hourKey(new Date(time));
      if (insideApp() && !forced && !lastFailed && lastKey !== null) {
        let stamp = null;
        try {
          stamp = await readStamp();
        } catch {
          // A failed stamp read falls through to a full snapshot read.
        }
        if (stamp !== null && `${stamp}|${skin}|${hour}` === lastKey) return;
      }
      let snapshot;
      try {
        snapshot = await readSnapshot();
      } catch (error) {
        lastFailed = true;
        report(error);
        return;
      }
      if (!running) return;
      const key = `${snapshot.stamp}|${skin}|${hour}`;
      if (!forced && !lastFailed && key === lastKey) return;
      lastFailed = false;
      lastKey = key;
      try {
        const bundle = compose({ now: time, activeSkin: skin, snapshot });
        lastValidBundle = bundle;
        lastValidProfile = bundle.config;
        if (running) onBundle?.(bundle);
      } catch (error) {
        report(error);
      }
    } finally {
      busy = false;
      if (rerun && running) {
        rerun = false;
        refresh(true);
      }
    }
  }

  const forcedRefresh = () => refresh(true);
  refresh(true);
  const timer = setInterval(() => refresh(false), POLL_INTERVAL_MS);
  cleanups.push(() => clearInterval(timer));

  if (typeof window !== 'undefined') {
    const onStorage = (event) => {
      const key = event?.key;
      if (!key || key.startsWith(COMPANION_KEY_PREFIX) || key === StorageKey.petSkin) forcedRefresh();
    };
    window.addEventListener('storage', onStorage);
    window.addEventListener(COMPANION_OVERLAY_UPDATED_EVENT, forcedRefresh);
    cleanups.push(() => window.removeEventListener('storage', onStorage));
    cleanups.push(() => window.removeEventListener(COMPANION_OVERLAY_UPDATED_EVENT, forcedRefresh));
  }
  const bus = deps.bus ?? crossWindowBus;
  cleanups.push(bus.subscribe((message) => {
    if (message?.type === BusMessage.COMPANION_OVERLAY_UPDATED || message?.type === BusMessage.PET_SKIN_CHANGED) {
      forcedRefresh();
    }
  }));
  if (insideApp()) {
    let stopNative = null;
    let stopped = false;
    (deps.loadEvent ?? loadShellEvent)()
      .then(({ listen }) => listen(NATIVE_OVERLAY_EVENT, forcedRefresh))
      .then((stop) => {
        if (stopped) stop?.();
        else stopNative = stop;
      })
      .catch(() => {});
    cleanups.push(() => {
      stopped = true;
      stopNative?.();
    });
  }

  return () => {
    running = false;
    for (const cleanup of cleanups.splice(0)) cleanup();
  };
}

/** The behaviour engine's entry: only the profile of each bundle. */
export function watchCompanionProfile(onProfile, onError, deps) {
  return watchCompanionConfig((bundle) => onProfile?.(bundle.config), onError, deps);
}
