// The prompt's text, held outside React state: a key typed renders neither the panel nor the prompt
// box. The panel reads the text when it acts on it, and components follow only what they derive
// from it (the guessed role, whether there is any text), which changes far less often.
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

/** What `derive` makes of the text (a string or another value compared with Object.is); the component renders again only when that changes. */
export function usePromptDerived(prompt, derive) {
  return useSyncExternalStore(prompt.subscribe, () => derive(prompt.get()));
}
