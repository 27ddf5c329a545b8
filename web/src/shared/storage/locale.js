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

/**
 * Calls onLocale with the stored locale whenever another page of the origin changes it (storage
 * events; a page's own writes raise none); returns the unsubscribe. A page that read the locale
 * before another page applied the stored preferences learns it this way, whether or not it was
 * listening to the bus then.
 */
export function watchStoredLocale(onLocale, target = typeof window === 'undefined' ? null : window) {
  if (!target?.addEventListener) return () => {};
  const onStorage = (event) => {
    // A null key is the whole storage cleared.
    if (event.key === StorageKey.locale || event.key === null) onLocale(readStoredLocale());
  };
  target.addEventListener('storage', onStorage);
  return () => target.removeEventListener('storage', onStorage);
}
