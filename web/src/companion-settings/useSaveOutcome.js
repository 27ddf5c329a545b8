// What became of the card's and the editor's saves. A save waits while the run does not answer
// (shell/saves.js); once it is not kept the page says so, and what the user typed stays put.
import { useCallback, useState } from 'react';
import { failureText } from '../shared/app/failureText.js';

/** [the "not saved" text or '', settle(saving) → Promise<true once kept, false when not>]. */
export function useSaveOutcome(t) {
  const [notSaved, setNotSaved] = useState('');
  const settle = useCallback((saving) => saving.then(() => {
    setNotSaved('');
    return true;
  }, (error) => {
    setNotSaved(t.notSaved(failureText(error)));
    return false;
  }), [t]);
  return [notSaved, settle];
}
