// The locale switch: the panel's toggle, the report to the native side, and a page's locale state.
import { useEffect, useState } from 'react';
import { isInsideApp } from '../app/isInsideApp.js';
import { loadShellCore } from '../app/shellModules.js';
import { crossWindowBus } from '../bus/CrossWindowBus.js';
import { BusMessage } from '../bus/messages.js';
import { normalizeLocale, otherLocale, readStoredLocale, saveStoredLocale, watchStoredLocale } from '../storage/locale.js';

/**
 * The language button: takes the other locale, stores it, saves it in the preferences and tells
 * the other pages. `persistPreferences(locale)` may return a promise; its failure is ignored.
 */
export function toggleUiLocale(current, { applyLocale, persistPreferences, bus = crossWindowBus } = {}) {
  const next = otherLocale(current);
  applyLocale?.(next);
  saveStoredLocale(next);
  try {
    Promise.resolve(persistPreferences?.(next)).catch(() => {});
  } catch {
    // Storage of the preferences is best effort here; the locale already took effect.
  }
  bus.emit({ type: BusMessage.LOCALE_CHANGED, locale: next });
  return next;
}

/**
 * Tells the native side the locale (its tray, menu and bubble texts follow it) and fetches the two
 * shortcut statuses, whose rows show the accepted shortcuts. Failures are ignored; outside the
 * application nothing is called and both statuses are null.
 */
export async function reportLocaleToNative(locale, loadCore = loadShellCore) {
  const statuses = { panel: null, magic: null };
  if (!isInsideApp()) return statuses;
  let invoke;
  try {
    ({ invoke } = await loadCore());
  } catch {
    return statuses;
  }
  await invoke('set_app_locale', { locale: normalizeLocale(locale) }).catch(() => {});
  const [panel, magic] = await Promise.all([
    invoke('get_global_shortcut_status', {}).catch(() => null),
    invoke('get_magic_shortcut_status', {}).catch(() => null),
  ]);
  statuses.panel = panel && typeof panel.shortcut === 'string' ? panel : null;
  statuses.magic = magic && typeof magic.shortcut === 'string' ? magic : null;
  return statuses;
}

/** A page's locale: starts from storage and follows LOCALE_CHANGED from every page and the stored locale. */
export function usePageLocale(bus = crossWindowBus) {
  const [locale, setLocale] = useState(readStoredLocale);
  useEffect(() => {
    const stopBus = bus.subscribe((message) => {
      if (message?.type === BusMessage.LOCALE_CHANGED && typeof message.locale === 'string') {
        setLocale(normalizeLocale(message.locale));
      }
    });
    const stopStored = watchStoredLocale(setLocale);
    return () => {
      stopBus();
      stopStored();
    };
  }, [bus]);
  return [locale, setLocale];
}
