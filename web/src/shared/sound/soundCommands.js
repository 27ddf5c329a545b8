// Page wrappers of the sound commands. Inside the application they reach the audio thread; in a
// plain browser cues are silent and tone previews come from the page's own synthesiser.
import { isInsideApp } from '../app/isInsideApp.js';
import { loadShellCore } from '../app/shellModules.js';

// Loaded once: a cue goes with every key typed into the prompt, and a dynamic import per call cost
// more than the call itself.
let shellCore = null;

async function quietly(call) {
  if (!isInsideApp()) return;
  try {
    shellCore ??= await loadShellCore();
    await call(shellCore);
  } catch {
    // A sound that does not play is no reason to disturb the page.
  }
}

/**
 * Plays a named interaction cue ("bubble_pop", "optimize_done", "typing_key_local", ...). Nothing
 * waits for its answer: a cue goes out with every key typed into the prompt, and a reply to each
 * cost as much again.
 */
export function playInteractionCue(cue) {
  return quietly((core) => core.send('play_interaction_sfx', { cue }));
}

/** Asks the audio thread to preview a tone mode, on the given piece for the melodic modes. */
export function previewNativeTone(mode, piece) {
  return quietly((core) => core.invoke('preview_typing_tone_mode', { mode, pianoPiece: piece ?? null }));
}
