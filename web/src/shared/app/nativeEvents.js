// Listening to a native event from synchronous code (effects): the shell module comes through a
// promise, and a stop that comes before the listener is in place still removes it.
import { loadShellEvent } from './shellModules.js';

/** Calls `handler({event, payload})` for every delivery; returns the stop function. */
export function followNativeEvent(event, handler) {
  let stopped = false;
  let stop = null;
  loadShellEvent()
    .then(({ listen }) => listen(event, handler))
    .then((unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    })
    .catch(() => {});
  return () => {
    stopped = true;
    stop?.();
  };
}
