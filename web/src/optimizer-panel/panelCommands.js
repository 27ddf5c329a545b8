// The panel's small native calls: the clipboard, and reading the clipboard for Paste.
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { loadShellCore } from '../shared/app/shellModules.js';

/** Writes the text to the system clipboard; rejects with the failure text. */
export async function copyText(text) {
  if (isInsideApp()) {
    const { invoke } = await loadShellCore();
    await invoke('copy_prompt_to_clipboard', { text });
    return;
  }
  await navigator.clipboard.writeText(text);
}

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
