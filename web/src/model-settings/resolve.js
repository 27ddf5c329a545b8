// What the panel sends to the model service (the hosted provider's fixed endpoint and model, or the
// user's own endpoint), and where the settings behind it come from.
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { isPlainObject } from '../shared/storage/localStore.js';
import {
  HOSTED_MODEL, defaultModelSettings, normalizeModelSettings, readModelSettings, saveModelSettings,
} from '../shared/storage/modelSettings.js';

// The hosted provider's chat-completions service; the native engine uses the same default.
export const HOSTED_BASE_URL = 'https://api.deepseek.com';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

export function resolveModelSettings(settings) {
  if (settings?.providerMode === 'custom') {
    const apiBaseUrl = trimmed(settings.customBaseUrl);
    const modelName = trimmed(settings.customModelName);
    const apiKey = trimmed(settings.customApiKey);
    return { apiBaseUrl, modelName, apiKey, isComplete: apiBaseUrl !== '' && modelName !== '' && apiKey !== '' };
  }
  const apiKey = trimmed(settings?.deepseekApiKey);
  return { apiBaseUrl: HOSTED_BASE_URL, modelName: HOSTED_MODEL, apiKey, isComplete: apiKey !== '' };
}

/**
 * The key of a request the program makes for the page. Inside the program a key the stored record
 * already holds is named (`storedKey`, the record's member) and not sent: what a page sends can
 * reach another program that took the pages' port after the run. A key typed here and not stored
 * yet goes along; in the browser preview the page itself sends the request, with the key.
 */
export function requestKeyFields(settings, storedSettings) {
  const { apiKey } = resolveModelSettings(settings);
  const member = settings?.providerMode === 'custom' ? 'customApiKey' : 'deepseekApiKey';
  if (isInsideApp() && apiKey !== '' && apiKey === trimmed(storedSettings?.[member])) return { apiKey: '', storedKey: member };
  return { apiKey };
}

// Inside the program the native record is the only store of the model settings. Page storage
// belongs to the pages' origin, which whoever holds the pages' port while the program is stopped
// can read and write, so there it neither seeds the settings nor keeps a copy of them; in the
// browser preview it is the store (old records migrated on the way).

/** The settings the panel starts with, before the stored record has answered. */
export function startingModelSettings() {
  return isInsideApp() ? defaultModelSettings() : readModelSettings();
}

/** Keeps a change in page storage where that is the settings' store (the browser preview). */
export function keepModelSettingsInPage(settings) {
  if (!isInsideApp()) saveModelSettings(settings);
}

/**
 * The model settings a stored client profile holds, each missing member at its default: the
 * native side reads a record without them the same way (the hosted provider, no key).
 */
export function modelSettingsOfProfile(clientProfile) {
  return normalizeModelSettings(isPlainObject(clientProfile) ? clientProfile.modelSettings : undefined);
}

/** The dictionary key of the hint for incomplete settings. */
export function missingSettingsHintKey(settings) {
  return settings?.providerMode === 'custom' ? 'missingCustomFieldsHint' : 'missingDeepseekKeyHint';
}

/** The model tag of the toolbar. */
export function modelTagText(settings, texts) {
  if (settings?.providerMode === 'custom') return trimmed(settings.customModelName) || texts.modeCustomLabel;
  return HOSTED_MODEL;
}
