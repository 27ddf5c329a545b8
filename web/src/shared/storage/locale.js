// The interface locale: "zh-CN" (default) or "en".
import { StorageKey } from './keys.js';
import { readText, writeText } from './localStore.js';

export const LOCALES = Object.freeze(['zh-CN', 'en']);
export const DEFAULT_LOCALE = 'zh-CN';

/** Exactly "en" is English; every other value is Chinese. */
export function normalizeLocale(value) {
  return value === 'en' ? 'en' : DEFAULT_LOCALE;
}

export function readStoredLocale() {
  return normalizeLocale(readText(StorageKey.locale));
}

export function saveStoredLocale(locale) {
  writeText(StorageKey.locale, normalizeLocale(locale));
}

/** The other locale of the toggle. */
export function otherLocale(locale) {
  return normalizeLocale(locale) === 'zh-CN' ? 'en' : 'zh-CN';
}
