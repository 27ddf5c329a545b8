// The page-storage copy of the preferences, so a page can paint before the native answer arrives.
// API keys never reach it.
import { StorageKey } from '../storage/keys.js';
import { readText, writeText } from '../storage/localStore.js';
import { DEFAULT_USER_PREFERENCES } from './defaults.js';
import { normalizeUserPreferences } from './normalize.js';

const isObject = (v) => typeof v === 'object' && v !== null;

/** The normalised record with both API keys blanked; the input is left untouched. */
export function withoutApiKeys(record) {
  const normalized = normalizeUserPreferences(record);
  const profile = normalized.clientProfile;
  if (isObject(profile) && !Array.isArray(profile) && isObject(profile.modelSettings)) {
    normalized.clientProfile = {
      ...profile,
      modelSettings: { ...profile.modelSettings, deepseekApiKey: '', customApiKey: '' },
    };
  }
  return normalized;
}

export function readPreferencesMirror() {
  const text = readText(StorageKey.userPrefsMirror);
  if (text === null) return DEFAULT_USER_PREFERENCES;
  try {
    return normalizeUserPreferences(JSON.parse(text));
  } catch {
    return DEFAULT_USER_PREFERENCES;
  }
}

export function writePreferencesMirror(record) {
  try {
    writeText(StorageKey.userPrefsMirror, JSON.stringify(withoutApiKeys(record)));
  } catch {
    // The mirror is a convenience; losing it costs only the first paint.
  }
}
