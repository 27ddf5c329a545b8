// The shell injects this object into every page it serves; a plain browser has none.
export const INTERNALS_KEY = '__KIVO_INTERNALS__';

/** True when the page runs inside the application. Evaluated on every call, never cached. */
export function isInsideApp() {
  return typeof window !== 'undefined' && Boolean(window[INTERNALS_KEY]);
}

/** The shell's internals object, or null outside the application. */
export function shellInternals() {
  return isInsideApp() ? window[INTERNALS_KEY] : null;
}

/** Label of the window that shows this page ("pet", "optimizer"), or null outside the application. */
export function currentWindowLabel() {
  const internals = shellInternals();
  return internals && typeof internals.windowLabel === 'string' ? internals.windowLabel : null;
}
