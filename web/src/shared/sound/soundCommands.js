// Page wrappers of the sound commands. Inside the application they reach the audio thread; in a
// plain browser cues are silent and tone previews come from the page's own synthesiser.
import { isInsideApp } from '../app/isInsideApp.js';
import { loadShellCore, loadShellEvent } from '../app/shellModules.js';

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

// The typing sound of the prompt box: in the desktop windows the program plays it from the key
// events the window takes (a message from the page per key woke four threads in two processes,
// more than the sound cost). The switch is exact on a busy machine too: keys already on their way
// to the page when it asked are the page's to sound, and the program's answer comes behind them.
export const EACH_KEY_STARTED = 'kivo://each-key-started';
const TYPING_KEY = ['play_interaction_sfx', { cue: 'typing_key_local' }];
// token: of the latest switch; asked: the token the program took a command with.
const typedKeys = { wanted: false, token: 0, asked: 0, programSounds: false, listening: null };

/** Whether the program sounds the keys typed now, so that the page must not. */
export function programSoundsTypedKeys() {
  return typedKeys.programSounds;
}

function listenForHandover() {
  typedKeys.listening ??= loadShellEvent()
    .then(({ listen }) => listen(EACH_KEY_STARTED, (event) => {
      const token = event?.payload?.token;
      if (typedKeys.wanted && token === typedKeys.token && token === typedKeys.asked) typedKeys.programSounds = true;
    }))
    .then(() => true, () => false);
  return typedKeys.listening;
}

/**
 * The prompt box's keys sound (it has the focus and the typing sound is on) or no longer do. The
 * page keeps sounding them itself until the program's answer comes; where the program cannot,
 * for good.
 */
export function soundTypedKeys(on) {
  if (on === typedKeys.wanted) return Promise.resolve();
  typedKeys.wanted = on;
  typedKeys.token += 1;
  const token = typedKeys.token;
  if (!on) typedKeys.programSounds = false;
  return quietly(async (core) => {
    if (on && !(await listenForHandover())) return;
    // A later switch has been asked for meanwhile: it speaks for the page.
    if (token !== typedKeys.token) return;
    if (core.eachKey(on ? TYPING_KEY[0] : null, on ? TYPING_KEY[1] : {}, token) && on) typedKeys.asked = token;
  });
}

/** Forgets the switch (tests). */
export function resetTypedKeySounds() {
  Object.assign(typedKeys, { wanted: false, token: 0, asked: 0, programSounds: false, listening: null });
}
