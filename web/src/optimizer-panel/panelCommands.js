// The panel's small native calls, and reading the clipboard for Paste.
import { loadShellCore } from '../shared/app/shellModules.js';

/** The clipboard's text, or null when it cannot be read. */
export async function readClipboardText() {
  try {
    const text = await navigator.clipboard?.readText?.();
    return typeof text === 'string' ? text : null;
  } catch {
    return null;
  }
}

export function invokeCommand(command, args) {
  return loadShellCore().then(({ invoke }) => invoke(command, args));
}
