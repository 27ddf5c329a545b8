// Every text the pages show, one block per interface locale. Both blocks have the same keys.
import { zhCN } from './zhCN.js';
import { en } from './en.js';
import { normalizeLocale } from '../storage/locale.js';

export const UiDictionary = Object.freeze({ 'zh-CN': zhCN, en });

/** The block of a locale; anything but exactly "en" gives the Chinese block. */
export function textsFor(locale) {
  return UiDictionary[normalizeLocale(locale)];
}
