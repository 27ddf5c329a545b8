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
 * reasons (or null), `ended` set while the run that served this page does not answer as itself:
 * "refused" once it is known to be over (the program refuses this page, or another program holds
 * its address), "unreachable" while nothing answers there (the changes wait in the page, and go
 * if the run answers again).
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
 * go on; one that does not answer says the changes wait (a reload drops them); otherwise writes
 * waiting first, then refused ones.
 */
export function keepingNoticeLines(trouble, texts) {
  if (!trouble) return [];
  if (trouble.ended === 'unreachable') return [texts.keepingUnreachableHint, texts.keepingWaitingSignInHint];
  if (trouble.ended) return [texts.keepingEndedHint, texts.keepingSignInHint];
  const lines = [];
  if (trouble.failing) lines.push(`${texts.keepingFailingHint} (${trouble.failing})`);
  if (trouble.refused) lines.push(`${texts.keepingRefusedHint} (${trouble.refused})`);
  return lines;
}
