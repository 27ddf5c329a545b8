// Inside the program the pet page speaks the locale of the stored preferences: read once at start
// and followed through the native update event. Page storage alone is not enough: only the panel
// copies the stored locale there, and a browser may open the pet page without any panel.
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { followNativeEvent } from '../shared/app/nativeEvents.js';
import { loadShellCore } from '../shared/app/shellModules.js';

const PREFERENCES_UPDATED = 'kivo://user-preferences-updated';

function localeOf(record) {
  const locale = record?.clientProfile?.locale;
  return locale === 'en' || locale === 'zh-CN' ? locale : null;
}

/** Calls `onLocale(locale)` with the stored preferences' locale and each change of it; returns the stop. */
export function followPreferencesLocale(onLocale) {
  if (!isInsideApp()) return () => {};
  let live = true;
  let heardUpdate = false;
  const stop = followNativeEvent(PREFERENCES_UPDATED, (event) => {
    const locale = localeOf(event?.payload);
    if (!live || !locale) return;
    heardUpdate = true;
    onLocale(locale);
  });
  loadShellCore()
    .then(({ invoke }) => invoke('get_user_preferences', {}))
    .then((answer) => {
      // An update heard meanwhile is newer than this answer; without a file there is nothing stored.
      if (!live || heardUpdate || answer?.existsOnDisk !== true) return;
      const locale = localeOf(answer.preferences);
      if (locale) onLocale(locale);
    })
    .catch(() => {});
  return () => {
    live = false;
    stop();
  };
}
