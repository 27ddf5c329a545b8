// The page scaffolding in one import for feature modules.
export { isInsideApp, currentWindowLabel } from './app/isInsideApp.js';
export { loadShellCore, loadShellEvent, loadShellWindow } from './app/shellModules.js';
export { CrossWindowBus, crossWindowBus, BUS_CHANNEL, BUS_EVENT } from './bus/CrossWindowBus.js';
export {
  BusMessage, COMPANION_OVERLAY_UPDATED_EVENT, COMPANION_PREFERENCE_EVENT, dispatchPageEvent,
} from './bus/messages.js';
export { StorageKey, COMPANION_KEY_PREFIX } from './storage/keys.js';
export { DEFAULT_LOCALE, LOCALES, normalizeLocale, otherLocale, readStoredLocale, saveStoredLocale } from './storage/locale.js';
export { DEFAULT_SKIN, SKIN_IDS, normalizeSkinId, readStoredSkin, saveStoredSkin } from './storage/skin.js';
export { UiDictionary, textsFor } from './i18n/UiDictionary.js';
export { reportLocaleToNative, toggleUiLocale, usePageLocale } from './i18n/localeFlow.js';
export { FACE_SHEET_PATH, spritePath } from './sprites/spritePath.js';
