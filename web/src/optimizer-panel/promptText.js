// The prompt's text, held outside the panel's React state: a key typed re-renders the prompt box
// that shows it, not the whole panel around it. The panel reads the text when it acts on it and
// follows only what it derives from it (the guessed role), which changes far less often.
import { useSyncExternalStore } from 'react';

export function createPromptText(initial = '') {
  let text = initial;
  const listeners = new Set();
  return {
    get: () => text,
    set(next) {
      if (next === text) return;
      text = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The text as it stands; the component renders again when it changes. */
export function usePromptText(prompt) {
  return useSyncExternalStore(prompt.subscribe, prompt.get);
}

/** What `derive` makes of the text (a string or another value compared with Object.is); the component renders again only when that changes. */
export function usePromptDerived(prompt, derive) {
  return useSyncExternalStore(prompt.subscribe, () => derive(prompt.get()));
}
