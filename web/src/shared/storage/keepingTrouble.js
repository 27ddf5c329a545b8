// Whether the headless program takes this page's storage writes. Its bootstrap sends them on
// (`keepingTrouble()` and the event "kivo:keeping"); a page whose writes are not kept for the next
// start says so, since nothing else would.
export const KEEPING_EVENT = 'kivo:keeping';

/** {failing, refused} (each the host's reason or null) while something is not kept, else null. */
export function readKeepingTrouble() {
  const internals = typeof window === 'undefined' ? undefined : window.__KIVO_INTERNALS__;
  if (typeof internals?.keepingTrouble !== 'function') return null;
  try {
    return internals.keepingTrouble() ?? null;
  } catch {
    return null;
  }
}

/** Calls `onChange` whenever the answer of readKeepingTrouble may have changed; returns the stop. */
export function watchKeepingTrouble(onChange) {
  if (typeof window === 'undefined') return () => {};
  window.addEventListener(KEEPING_EVENT, onChange);
  return () => window.removeEventListener(KEEPING_EVENT, onChange);
}

/** The notice's lines for `trouble` in the page's language: writes waiting first, then refused ones. */
export function keepingNoticeLines(trouble, texts) {
  if (!trouble) return [];
  const lines = [];
  if (trouble.failing) lines.push(`${texts.keepingFailingHint} (${trouble.failing})`);
  if (trouble.refused) lines.push(`${texts.keepingRefusedHint} (${trouble.refused})`);
  return lines;
}
