// The version of the update banner the user dismissed.
import { StorageKey } from './keys.js';
import { readText, writeText } from './localStore.js';

export function readDismissedUpdateVersion() {
  const value = readText(StorageKey.dismissedUpdateVersion);
  const trimmed = typeof value === 'string' ? value.trim() : '';
  return trimmed || null;
}

export function saveDismissedUpdateVersion(version) {
  const trimmed = typeof version === 'string' ? version.trim() : '';
  if (trimmed) writeText(StorageKey.dismissedUpdateVersion, trimmed);
}
