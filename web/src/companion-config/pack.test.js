import { describe, expect, it } from 'vitest';
import { validateCompanionPack } from './pack.js';

const pack = (fields) => JSON.stringify({ format: 'kivopack-v1', id: 'my.pack', dialogue: [], ...fields });

describe('validateCompanionPack whole-pack failures', () => {
  it.each([
    ['too large', 'x'.repeat(65537), 'exceeds 64 KiB pack limit'],
    ['not a text', 42, 'exceeds 64 KiB pack limit'],
    ['not JSON', '{', 'invalid JSON syntax'],
    ['wrong format', pack({ format: 'kivopack-v2' }), 'missing format="kivopack-v1" or valid pack id'],
    ['bad id', pack({ id: 'bad..id' }), 'missing format="kivopack-v1" or valid pack id'],
    ['array root', '[]', 'missing format="kivopack-v1" or valid pack id'],
    ['dialogue not an array', pack({ dialogue: {} }), 'dialogue must be an array'],
  ])('%s', (_name, content, reason) => {
    expect(validateCompanionPack(content, 'f.kivopack.json')).toEqual({
      pack: null, quarantine: [{ source: 'f.kivopack.json', reason }],
    });
  });

  it('counts the size limit in UTF-8 bytes', () => {
    const content = pack({ author: '字'.repeat(21840) });
    expect(content.length).toBeLessThan(65536);
    expect(validateCompanionPack(content, 's').quarantine[0].reason).toBe('exceeds 64 KiB pack limit');
  });

  it('accepts an id longer than 64 characters that follows the pattern', () => {
    expect(validateCompanionPack(pack({ id: `p${'a'.repeat(70)}` }), 's').pack).not.toBeNull();
  });
});

describe('validateCompanionPack lines and metadata', () => {
  it('normalises names, description, author and line fields', () => {
    const { pack: result, quarantine } = validateCompanionPack(pack({
      name: { en: '  English only  ' },
      description: { 'zh-CN': '说明' },
      author: 'a'.repeat(70),
      dialogue: [
        { id: 'x', scenes: ['tap', 'tap', 'moon'], emotions: ['calm', 'angry'], text: '  hi  ', length: 'huge',
          weight: 500, cooldownMs: -1, minQuietMs: 2.5, when: { solarTerms: ['lichun', 'bogus'], weekdays: [1, 7, 1.5], hourRange: [1] } },
        { scenes: ['idle'], emotions: ['calm'], text: { 'zh-CN': ' 中 ', en: ' ' }, weight: 0.01, cooldownMs: 5,
          when: { hourRange: [22, 6] } },
        { id: 'empty', scenes: ['idle'], emotions: ['calm'], text: { en: '  ' } },
      ],
    }), 'f');
    expect(result).toMatchObject({ id: 'my.pack', name: { 'zh-CN': 'English only', en: 'English only' },
      description: { 'zh-CN': '说明', en: '说明' }, builtin: false });
    expect(result.author).toHaveLength(64);
    expect(result.dialogue).toEqual([
      { id: 'x', scenes: ['tap'], emotions: ['calm'], text: 'hi', weight: 100, cooldownMs: 600000, minQuietMs: 0,
        when: { solarTerms: ['lichun'], weekdays: [1] } },
      { id: 'my.pack.line_2', scenes: ['idle'], emotions: ['calm'], text: { 'zh-CN': '中' }, weight: 0.05, cooldownMs: 5,
        minQuietMs: 0, when: { hourRange: [22, 6] } },
    ]);
    expect(quarantine).toEqual([{ source: 'f', entryId: 'empty', reason: 'empty text' }]);
  });

  it('reads at most 256 entries', () => {
    const dialogue = Array.from({ length: 300 }, (_, i) => ({ scenes: ['tap'], emotions: ['calm'], text: `line ${i}` }));
    expect(validateCompanionPack(pack({ dialogue }), 's').pack.dialogue).toHaveLength(256);
  });
});
