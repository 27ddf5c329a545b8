// The companion on/off flag as the browser preview keeps it.
import { StorageKey } from './keys.js';
import { hasStorage, readText, writeText } from './localStore.js';
import { COMPANION_PREFERENCE_EVENT, dispatchPageEvent } from '../bus/messages.js';

/** Absent reads as on, exactly "true" as on, anything else as off; unreachable storage as off. */
export function readStoredCompanionEnabled() {
  if (!hasStorage()) return false;
  const value = readText(StorageKey.companionEnabled);
  return value === null || value === 'true';
}

/** Writes the flag, tells this page with "kivo-companion-preference" and returns the flag. */
export function saveStoredCompanionEnabled(enabled) {
  const flag = Boolean(enabled);
  writeText(StorageKey.companionEnabled, flag ? 'true' : 'false');
  dispatchPageEvent(COMPANION_PREFERENCE_EVENT);
  return flag;
}

/** Whether a storage event concerns the flag (a cleared storage sends one without a key). */
export function isCompanionEnabledStorageEvent(event) {
  return event?.key == null || event.key === StorageKey.companionEnabled;
}
