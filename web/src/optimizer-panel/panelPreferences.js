// The panel's view of the stored preferences: the locale they carry and saving a new one.
import { loadUserPreferences, saveUserPreferences } from '../shared/preferences/index.js';
import { readCustomPersonas } from '../shared/storage/customPersonas.js';
import { readStoredLocale } from '../shared/storage/locale.js';
import { isPlainObject } from '../shared/storage/localStore.js';
import { readModelSettings } from '../shared/storage/modelSettings.js';
import { readThinkingDepthMap } from '../shared/storage/thinkingDepth.js';

let loaded = null;

/** What this page knows of the client profile, offered when no preferences exist on disk yet. */
function pageClientProfile(locale) {
  return {
    locale,
    modelSettings: readModelSettings(),
    customPersonas: readCustomPersonas(),
    thinkingDepthMap: readThinkingDepthMap(),
  };
}

/** Loads the preferences once per page; a failed load is retried on the next call. */
export function loadPanelPreferences() {
  if (!loaded) {
    loaded = loadUserPreferences(pageClientProfile(readStoredLocale())).catch((error) => {
      loaded = null;
      throw error;
    });
  }
  return loaded;
}

/** The locale of preferences that exist on disk, or null. */
export async function storedPreferencesLocale() {
  const { existsOnDisk, preferences } = await loadPanelPreferences();
  const locale = preferences?.clientProfile?.locale;
  return existsOnDisk && (locale === 'en' || locale === 'zh-CN') ? locale : null;
}

/** Saves the preferences with the locale in their client profile. */
export async function savePanelLocale(locale) {
  const { preferences } = await loadPanelPreferences();
  const profile = isPlainObject(preferences.clientProfile) ? preferences.clientProfile : pageClientProfile(locale);
  const saved = await saveUserPreferences({ ...preferences, clientProfile: { ...profile, locale } });
  loaded = Promise.resolve({ existsOnDisk: true, preferences: saved });
  return saved;
}
