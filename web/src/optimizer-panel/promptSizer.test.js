import { describe, expect, it } from 'vitest';
import { copyMustFollow, isInsertion } from './promptSizer.js';

describe('the prompt box sizing copy', () => {
  it('tells text put in at one place from any other change', () => {
    const cases = [
      ['', '', true],
      ['', 'a', true],
      ['abc', 'abcd', true],
      ['abc', 'xabc', true],
      ['abc', 'ab\nxc', true],
      ['aaa', 'aaaa', true],
      ['abc', 'abc', true],
      ['abc', 'ab', false],
      ['abc', 'abd', false],
      // Longer, but a line break went: the card may have to shrink.
      ['a\nb\nc\nd', 'axxxxxxxxxd', false],
      ['abcd', 'xbcdy', false],
    ];
    for (const [before, after, inserted] of cases) expect([before, after, isInsertion(before, after)]).toEqual([before, after, inserted]);
  });

  it('follows every change made elsewhere and the first one, and a typed one only when the height may change', () => {
    const fits = { overflowing: false, clamped: false };
    const scrolls = { overflowing: true, clamped: false };
    const atLargest = { overflowing: true, clamped: true };
    const cases = [
      [{ shown: null, text: '', typed: true }, fits, true],
      [{ shown: 'abc', text: 'abc', typed: false }, fits, true],
      [{ shown: 'abc', text: 'xyz', typed: false }, fits, true],
      [{ shown: 'abc', text: 'abc', typed: true }, scrolls, false],
      [{ shown: '', text: 'a', typed: true }, fits, true],
      [{ shown: 'abc', text: 'abcd', typed: true }, fits, false],
      [{ shown: 'abc', text: 'abcd', typed: true }, scrolls, true],
      [{ shown: 'abc', text: 'abcd', typed: true }, atLargest, false],
      [{ shown: 'abc', text: 'ab', typed: true }, fits, true],
      [{ shown: 'a\nb\nc', text: 'axxxxxc', typed: true }, fits, true],
    ];
    for (const [state, layout, follows] of cases) {
      let read = 0;
      const decided = copyMustFollow({ ...state, layout: () => ((read += 1), layout) });
      expect({ ...state, follows: decided }).toEqual({ ...state, follows });
      // The layout is read only for a typed insertion.
      if (!state.typed || state.shown === null || state.shown === '' || state.text === state.shown) expect(read).toBe(0);
    }
  });
});
