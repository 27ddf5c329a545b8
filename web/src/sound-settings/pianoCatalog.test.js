import { describe, expect, it } from 'vitest';
import { PIANO_CATALOG, findPiece, isValidPiece, pieceTitle, searchPieces } from './pianoCatalog.js';

const ids = (list) => list.map((piece) => piece.id);

describe('piano catalogue search', () => {
  it.each([
    ['kn', 'all', ['canon_in_d']],
    ['月光', 'all', ['clair_de_lune', 'moonlight']],
    ['no', 'all', ['chopin_nocturne', 'gymnopedie_no1', 'canon_in_d', 'liebestraum', 'hungarian_dance_5']],
    ['yg', 'lyrical', []],
    ['  Beethoven   ', 'serene', ['moonlight']],
    ['teq', 'all', ['turkish_march']],
    ['mozart k265', 'all', ['twinkle_variations']],
  ])('"%s" in %s', (text, category, expected) => {
    expect(ids(searchPieces(text, category))).toEqual(expected);
  });

  it('keeps catalogue order without terms and filters by category', () => {
    expect(ids(searchPieces('', 'all'))).toEqual(ids(PIANO_CATALOG));
    expect(ids(searchPieces('   ', 'joyful'))).toEqual(['ode_to_joy', 'hungarian_dance_5', 'twinkle_variations']);
  });

  it('has seventeen entries of six preview notes and 7 to 12 lower-case tokens', () => {
    expect(PIANO_CATALOG).toHaveLength(17);
    for (const piece of PIANO_CATALOG) {
      expect(piece.previewMidi).toHaveLength(6);
      expect(piece.searchTokens.length).toBeGreaterThanOrEqual(7);
      expect(piece.searchTokens.length).toBeLessThanOrEqual(12);
      for (const token of piece.searchTokens) expect(token).toBe(token.toLowerCase());
    }
  });
});

describe('piece lookups', () => {
  it('titles auto cycle, absent and unknown ids', () => {
    expect(pieceTitle('auto_cycle', 'en')).toBe('Auto Cycle (17)');
    expect(pieceTitle('auto_cycle', 'zh-CN')).toBe('全曲轮换 (17首)');
    expect(pieceTitle(undefined, 'en')).toBe('Für Elise');
    expect(pieceTitle('nope', 'zh-CN')).toBe('致爱丽丝');
    expect(pieceTitle('moonlight', 'en')).toBe('Moonlight Sonata');
  });

  it('validates ids and finds entries', () => {
    expect(isValidPiece('auto_cycle')).toBe(true);
    expect(isValidPiece('swan_lake')).toBe(true);
    expect(isValidPiece('Swan_Lake')).toBe(false);
    expect(isValidPiece(3)).toBe(false);
    expect(findPiece('auto_cycle')).toBeUndefined();
    expect(findPiece('')).toBeUndefined();
    expect(findPiece('moonlight').previewMidi).toEqual([68, 61, 64, 68, 68, 69]);
  });
});
