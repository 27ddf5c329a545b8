// Handlers whose identity holds from one render to the next while each call runs the latest
// render's code: a memoized child given them re-renders only when its data changes, not on every
// key typed into a sibling.
import { useRef } from 'react';

/** Returns an object with a stable function per key of `handlers`, each calling that key's latest handler. */
export function useStableHandlers(handlers) {
  const latest = useRef(handlers);
  latest.current = handlers;
  const stable = useRef({});
  for (const name of Object.keys(handlers)) {
    if (!stable.current[name]) stable.current[name] = (...args) => latest.current[name]?.(...args);
  }
  return stable.current;
}
