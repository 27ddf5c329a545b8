// The model settings of the optimizer, with the migration of the two older record shapes.
import { StorageKey } from './keys.js';
import { isPlainObject, readJson, readText, writeJson } from './localStore.js';
import { isInsideApp } from '../app/isInsideApp.js';

export const PROVIDER_MODES = Object.freeze(['deepseek', 'custom']);
export const HOSTED_MODEL = 'deepseek-flash';

export function defaultModelSettings() {
  return { providerMode: 'deepseek', deepseekApiKey: '', customBaseUrl: '', customModelName: '', customApiKey: '' };
}

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

export function normalizeModelSettings(value) {
  const record = isPlainObject(value) ? value : {};
  return {
    providerMode: record.providerMode === 'custom' ? 'custom' : 'deepseek',
    deepseekApiKey: trimmed(record.deepseekApiKey),
    customBaseUrl: trimmed(record.customBaseUrl),
    customModelName: trimmed(record.customModelName),
    customApiKey: trimmed(record.customApiKey),
  };
}

function hostOf(baseUrl) {
  // Old records sometimes hold a bare "host/path" without a scheme.
  const candidates = baseUrl.includes('://') ? [baseUrl] : [baseUrl, `https://${baseUrl}`];
  for (const candidate of candidates) {
    try {
      return new URL(candidate).hostname.toLowerCase();
    } catch {
      // Try the next form.
    }
  }
  return '';
}

const hostIs = (host, domain) => host === domain || host.endsWith(`.${domain}`);

/** Migrates a record of the second shape ({apiBaseUrl, modelName, apiKey}). */
export function migrateModelSettingsV2(legacy) {
  const record = isPlainObject(legacy) ? legacy : {};
  const baseUrl = trimmed(record.apiBaseUrl);
  const model = trimmed(record.modelName);
  const key = trimmed(record.apiKey);
  const host = hostOf(baseUrl);
  const hosted = hostIs(host, 'deepseek.com') || model === HOSTED_MODEL;
  const abandoned =
    baseUrl === '' ||
    baseUrl.startsWith('builtin://') ||
    model === 'kivo-local-expert' ||
    (hostIs(host, 'bigmodel.cn') && model === 'glm-4-flash');
  if (hosted || abandoned) {
    return { ...defaultModelSettings(), deepseekApiKey: hosted ? key : '' };
  }
  return {
    providerMode: key ? 'custom' : 'deepseek',
    deepseekApiKey: '',
    customBaseUrl: baseUrl,
    customModelName: model,
    customApiKey: key,
  };
}

/** Migrates a record of the first shape ({apiKey}). */
export function migrateModelSettingsV1(legacy) {
  const record = isPlainObject(legacy) ? legacy : {};
  return { ...defaultModelSettings(), deepseekApiKey: trimmed(record.apiKey) };
}

/**
 * Stores the settings. Inside the application the API keys never go to page storage: the native
 * side keeps them in its credential store and hands them to the pages with the preferences.
 */
export function saveModelSettings(settings) {
  const record = normalizeModelSettings(settings);
  if (isInsideApp()) {
    record.deepseekApiKey = '';
    record.customApiKey = '';
  }
  writeJson(StorageKey.modelSettings, record);
}

/** Reads the settings; an older record is migrated, stored in the current shape and returned. */
export function readModelSettings() {
  if (readText(StorageKey.modelSettings) !== null) {
    return normalizeModelSettings(readJson(StorageKey.modelSettings));
  }
  let migrated = null;
  if (readText(StorageKey.modelSettingsV2) !== null) {
    migrated = migrateModelSettingsV2(readJson(StorageKey.modelSettingsV2));
  } else if (readText(StorageKey.modelSettingsV1) !== null) {
    migrated = migrateModelSettingsV1(readJson(StorageKey.modelSettingsV1));
  }
  if (!migrated) return defaultModelSettings();
  saveModelSettings(migrated);
  return migrated;
}
