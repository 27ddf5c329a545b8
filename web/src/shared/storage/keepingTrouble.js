// Whether the headless program takes this page's storage writes. Its bootstrap sends them on
// (`keepingTrouble()` and the event "kivo:keeping"); a page whose writes are not kept for the next
// start says so, since nothing else would.
export const KEEPING_EVENT = 'kivo:keeping';

// What the page itself could not hand to the program (a preferences save), by name: the reason.
const pageTrouble = new Map();

/**
 * Records that `name` (a save the page keeps retrying) failed with `reason`, or got through (null),
 * and tells the notices.
 */
export function reportKeepingTrouble(name, reason) {
  if (reason == null ? !pageTrouble.delete(name) : pageTrouble.get(name) === reason) return;
  if (reason != null) pageTrouble.set(name, String(reason));
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(KEEPING_EVENT));
}

function storageTrouble() {
  const internals = typeof window === 'undefined' ? undefined : window.__KIVO_INTERNALS__;
  if (typeof internals?.keepingTrouble !== 'function') return null;
  try {
    return internals.keepingTrouble() ?? null;
  } catch {
    return null;
  }
}

/**
 * {failing, refused, ended} while something is not kept, else null: `failing` and `refused` the
 * reasons (or null), `ended` set once the run that served this page is over ("refused": the
 * program refuses this page, "unreachable": nothing answers at its address for a while).
 */
export function readKeepingTrouble() {
  const storage = storageTrouble();
  const failing = storage?.failing ?? pageTrouble.values().next().value ?? null;
  const refused = storage?.refused ?? null;
  const ended = storage?.ended ?? null;
  return failing || refused || ended ? { failing, refused, ended } : null;
}

/**
 * The notice's lines for `trouble` in the page's language: a run that is over says so and how to
 * go on; otherwise writes waiting first, then refused ones.
 */
export function keepingNoticeLines(trouble, texts) {
  if (!trouble) return [];
  if (trouble.ended) {
    return [trouble.ended === 'unreachable' ? texts.keepingUnreachableHint : texts.keepingEndedHint, texts.keepingSignInHint];
  }
  const lines = [];
  if (trouble.failing) lines.push(`${texts.keepingFailingHint} (${trouble.failing})`);
  if (trouble.refused) lines.push(`${texts.keepingRefusedHint} (${trouble.refused})`);
  return lines;
}
