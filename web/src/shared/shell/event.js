// Shell events for pages: native events ("kivo://...") and page-emitted ones, delivered to every page.
import { shellInternals } from '../app/isInsideApp.js';

const NOT_INSIDE_APP = 'KivoTovli shell interface is not available in this page';

function requireInternals(member) {
  const internals = shellInternals();
  if (!internals || typeof internals[member] !== 'function') throw NOT_INSIDE_APP;
  return internals;
}

/**
 * Listens to an event of every page. The handler receives {event, payload}. Resolves with a
 * function that stops listening; calling it more than once is harmless.
 */
export async function listen(event, handler) {
  const internals = requireInternals('listen');
  const stop = await internals.listen(event, handler);
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    unlisten(stop);
  };
}

/** Stops a listener returned by `listen`; errors of the shell are swallowed. */
export function unlisten(stop) {
  if (typeof stop !== 'function') return;
  try {
    const result = stop();
    if (result && typeof result.catch === 'function') result.catch(() => {});
  } catch {
    // The listener is gone with its page; nothing to undo.
  }
}

/** Emits an event to every page, this one included. Rejects when the shell refuses. */
export async function emit(event, payload = null) {
  const internals = requireInternals('emit');
  await internals.emit(event, payload === undefined ? null : payload);
}
