// When the invisible copy that sizes the prompt box has to take the box's text again. Rewriting it
// at every key cost a layout of its own; while the user types, the card's height can only change
// when the text no longer fits the box, or when some of it went.

/** Whether `after` is `before` with characters put in at one place and nothing taken out. */
export function isInsertion(before, after) {
  if (after.length < before.length) return false;
  let head = 0;
  while (head < before.length && before.charCodeAt(head) === after.charCodeAt(head)) head += 1;
  let tail = 0;
  while (
    tail < before.length - head &&
    before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)
  ) {
    tail += 1;
  }
  return head + tail === before.length;
}

/**
 * shown: the text the copy holds ('' while it shows the placeholder, null before it held any);
 * text: the box's text now; typed: the change came from the box itself; overflowing(): whether the
 * box scrolls its text, read only when it decides. Skipped only while the box shows all its text,
 * the copy is never shorter than what the card needs, however its room changes later.
 */
export function copyMustFollow({ shown, text, typed, overflowing }) {
  if (!typed || shown === null) return true;
  if (text === shown) return false;
  if (shown === '' || !isInsertion(shown, text)) return true;
  return overflowing();
}
