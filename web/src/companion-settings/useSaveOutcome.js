// What became of the card's and the editor's saves. A save waits while the run does not answer
// (shell/saves.js); once it is not kept the page says so, and what the user typed stays put.
import { useCallback, useState } from 'react';

/** [the "not saved" text or '', settle(saving) → Promise<true once kept, false when not>]. */
export function useSaveOutcome(t) {
  const [notSaved, setNotSaved] = useState('');
  const settle = useCallback((saving) => saving.then(() => {
    setNotSaved('');
    return true;
  }, (error) => {
    setNotSaved(t.notSaved(String(error?.message ?? error)));
    return false;
  }), [t]);
  return [notSaved, settle];
}
