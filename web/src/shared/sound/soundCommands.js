// Page wrappers of the sound commands. Inside the application they reach the audio thread; in a
// plain browser cues are silent and tone previews come from the page's own synthesiser.
import { isInsideApp } from '../app/isInsideApp.js';
import { loadShellCore } from '../app/shellModules.js';

async function invokeQuietly(command, args) {
  if (!isInsideApp()) return;
  try {
    const { invoke } = await loadShellCore();
    await invoke(command, args);
  } catch {
    // A cue that does not sound is no reason to disturb the page.
  }
}

/** Plays a named interaction cue ("bubble_pop", "optimize_done", "typing_key_local", ...). */
export function playInteractionCue(cue) {
  return invokeQuietly('play_interaction_sfx', { cue });
}

/** Asks the audio thread to preview a tone mode, on the given piece for the melodic modes. */
export function previewNativeTone(mode, piece) {
  return invokeQuietly('preview_typing_tone_mode', { mode, pianoPiece: piece ?? null });
}
