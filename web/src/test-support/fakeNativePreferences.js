// A native side for the preferences commands, as the program behaves: get answers the stored record,
// a save takes only the fields it names (dotted paths, an absent member removed) and announces
// the stored record to every page.
import { installFakeShell } from './fakeShell.js';

export const PREFERENCES_UPDATED = 'kivo://user-preferences-updated';

function setPath(target, field, source) {
  const path = field.split('.');
  let from = source;
  for (const part of path) from = from && typeof from === 'object' ? from[part] : undefined;
  let node = target;
  for (const part of path.slice(0, -1)) {
    if (!node[part] || typeof node[part] !== 'object') node[part] = {};
    node = node[part];
  }
  if (from === undefined) delete node[path.at(-1)];
  else node[path.at(-1)] = structuredClone(from);
}

/** Installs the fake shell; `stored` is the live stored record (tests may change it). */
export function installNativePreferences(initial) {
  const native = { stored: structuredClone(initial) };
  native.shell = installFakeShell({
    answers: {
      get_user_preferences: () => ({ existsOnDisk: true, preferences: structuredClone(native.stored) }),
      save_user_preferences: ({ preferences, changed }) => {
        if (!Array.isArray(changed)) throw 'a panel save must name its fields';
        for (const field of changed) setPath(native.stored, field, preferences);
        native.shell.emit(PREFERENCES_UPDATED, structuredClone(native.stored));
        return structuredClone(native.stored);
      },
    },
  });
  /** Another writer (another page, another path) stored a change; announced now unless told not to. */
  native.otherWriter = (change, { announce = true } = {}) => {
    change(native.stored);
    if (announce) native.shell.deliver(PREFERENCES_UPDATED, structuredClone(native.stored));
  };
  return native;
}
