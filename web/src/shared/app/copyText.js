// Copy, for the panel's result and the agent hook snippet. In the program's own windows the program
// writes the desktop's clipboard (and plays its cue); a browser's pages, served by the headless host
// or in the preview, write the browser's clipboard: that is the one the user pastes from there.
import { playInteractionCue } from '../sound/soundCommands.js';
import { failureText } from './failureText.js';
import { shellInternals } from './isInsideApp.js';
import { loadShellCore } from './shellModules.js';

/** Writes `text` to the clipboard the page's user pastes from; rejects with the failure. */
export async function copyText(text) {
  const internals = shellInternals();
  if (internals && internals.transport !== 'headless') {
    const { invoke } = await loadShellCore();
    await invoke('copy_prompt_to_clipboard', { text });
    return;
  }
  if (typeof navigator === 'undefined' || typeof navigator.clipboard?.writeText !== 'function') {
    throw new Error('this browser offers no clipboard to this page');
  }
  await navigator.clipboard.writeText(text);
  if (internals) playInteractionCue('prompt_copied');
}

/** What a page says when Copy failed: `texts.copyFailedHint`, with the browser's reason when it gave one. */
export function copyFailureText(texts, failure) {
  const detail = failureText(failure);
  return detail ? `${texts.copyFailedHint} (${detail})` : texts.copyFailedHint;
}
