// Page wrappers of the companion on/off switch: the native flag inside the application, the page
// storage key in a plain browser.
import { isInsideApp } from '../app/isInsideApp.js';
import { loadShellCore } from '../app/shellModules.js';
import { followNativeEvent } from '../app/nativeEvents.js';
import { COMPANION_PREFERENCE_EVENT } from '../bus/messages.js';
import {
  isCompanionEnabledStorageEvent, readStoredCompanionEnabled, saveStoredCompanionEnabled,
} from '../storage/companionEnabled.js';

export const COMPANION_ENABLED_EVENT = 'kivo://companion-enabled-changed';

/** Resolves with the flag; inside the application rejects with the native error text. */
export async function readCompanionEnabled() {
  if (!isInsideApp()) return readStoredCompanionEnabled();
  const { invoke } = await loadShellCore();
  return Boolean(await invoke('get_companion_enabled', {}));
}

/** Sets the flag and resolves with the flag now in force. */
export async function setCompanionEnabled(enabled) {
  if (!isInsideApp()) return saveStoredCompanionEnabled(enabled);
  const { invoke } = await loadShellCore();
  return Boolean(await invoke('set_companion_enabled', { enabled: Boolean(enabled) }));
}

/** Calls `onChange(flag)` whenever the flag changes elsewhere; returns a function that stops. */
export function followCompanionEnabled(onChange) {
  let stopped = false;
  if (isInsideApp()) {
    const stop = followNativeEvent(COMPANION_ENABLED_EVENT, ({ payload }) => {
      if (!stopped) onChange(Boolean(payload));
    });
    return () => {
      stopped = true;
      stop();
    };
  }
  const reread = () => {
    if (!stopped) onChange(readStoredCompanionEnabled());
  };
  const onStorage = (event) => {
    if (isCompanionEnabledStorageEvent(event)) reread();
  };
  window.addEventListener(COMPANION_PREFERENCE_EVENT, reread);
  window.addEventListener('storage', onStorage);
  return () => {
    stopped = true;
    window.removeEventListener(COMPANION_PREFERENCE_EVENT, reread);
    window.removeEventListener('storage', onStorage);
  };
}
