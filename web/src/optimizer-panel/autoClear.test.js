import { describe, expect, it } from 'vitest';
import { decideAutoClear } from './autoClear.js';

const opening = { focusSignal: 2, autoClearOnOpen: true, generating: false, input: '', copied: false, savedDraft: null };

describe('the clear when the panel opens', () => {
  it.each([
    ['an uncopied input becomes the draft', { input: 'idea', savedDraft: 'older' }, { draft: 'idea' }],
    ['a blank input keeps the draft already kept', { input: '  \n', savedDraft: 'idea' }, { draft: 'idea' }],
    ['a blank input with no draft keeps none', {}, { draft: null }],
    ['a copied input keeps no draft', { input: 'idea', copied: true }, { draft: null }],
    ['no clear before the first opening', { focusSignal: 0, input: 'idea' }, null],
    ['no clear when switched off', { autoClearOnOpen: false, input: 'idea' }, null],
    ['no clear while generating', { generating: true, input: 'idea' }, null],
  ])('%s', (_, change, expected) => {
    expect(decideAutoClear({ ...opening, ...change })).toEqual(expected);
  });
});
