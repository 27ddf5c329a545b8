// Keyboard rules of the panel: which key presses make the typing sound, and the shortcuts.

const SOUNDING_KEYS = new Set(['Process', 'Backspace', 'Delete', 'Enter']);

/** Whether the preferences let the prompt box's keys sound. */
export function typingSoundOn(audio) {
  return Boolean(audio?.enabled && audio?.typingSoundEnabled);
}

/** Whether a key press in the input plays the local typing sound. */
export function playsTypingSound(event, audio) {
  if (!typingSoundOn(audio)) return false;
  if (event.repeat || event.metaKey || event.ctrlKey || event.altKey) return false;
  if (event.keyCode === 229 || SOUNDING_KEYS.has(event.key)) return true;
  return typeof event.key === 'string' && Array.from(event.key).length === 1;
}

/** Command/Control with the given key. */
export function isCommandKey(event, key) {
  return (event.metaKey || event.ctrlKey) && !event.altKey && String(event.key).toLowerCase() === key;
}

/** True while an input method is composing: its keys belong to the composition, not to us. */
export function isComposing(event) {
  return Boolean(event.isComposing || event.nativeEvent?.isComposing || event.keyCode === 229);
}
