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
    const cases = [
      [{ shown: null, text: '', typed: true }, false, true],
      [{ shown: 'abc', text: 'abc', typed: false }, false, true],
      [{ shown: 'abc', text: 'xyz', typed: false }, false, true],
      [{ shown: 'abc', text: 'abc', typed: true }, true, false],
      [{ shown: '', text: 'a', typed: true }, false, true],
      [{ shown: 'abc', text: 'abcd', typed: true }, false, false],
      [{ shown: 'abc', text: 'abcd', typed: true }, true, true],
      [{ shown: 'abc', text: 'ab', typed: true }, false, true],
      [{ shown: 'a\nb\nc', text: 'axxxxxc', typed: true }, false, true],
    ];
    for (const [state, overflowing, follows] of cases) {
      let reads = 0;
      const decided = copyMustFollow({ ...state, overflowing: () => ((reads += 1), overflowing) });
      expect({ ...state, follows: decided }).toEqual({ ...state, follows });
      // The layout is read only to decide on a typed insertion.
      const insertion = state.typed && state.shown && state.text !== state.shown && isInsertion(state.shown, state.text);
      expect(reads).toBe(insertion ? 1 : 0);
    }
  });
});
