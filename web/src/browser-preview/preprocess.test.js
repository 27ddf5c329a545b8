// Expected values are the native preprocessing tests' own, so both sides agree on them.
import { describe, expect, it } from 'vitest';
import { extractMustKeepTokens } from './mustKeep.js';
import { analyzePromptPreprocess } from './preprocess.js';
import { sanitizeLosslessInput } from './sanitize.js';
import { detectExemptionReason, parseTriageHeaderLine, triageScore } from './triage.js';
import { auditHardTokenFidelity } from './fidelity.js';

describe('must-keep extraction', () => {
  it.each([
    ['--ar=16:9 --v 6 --hd', ['--ar 16:9', '--v 6', '--hd']],
    ['3 秒', []],
    ['3秒 and 200毫秒', ['3秒', '200毫秒']],
    ['Config.json config.json JSON true', ['Config.json']],
    ['--ar -x', ['--ar']],
    ['F/1.8 4K 1080P', ['F/1.8', '4K', '1080P']],
    ['README.md src/main.rs readme.MD', ['README.md', 'src/main.rs']],
    ['v10.2 E1234 V10.2', ['v10.2', 'E1234']],
    ['404 12345', ['404']],
    ['500ms 60fps 100% 1.5s 10kHz', ['500ms', '60fps', '100%', '1.5s', '10kHz']],
    ['user_id max-width getUserId iPhone API Hello trailing_', ['user_id', 'max-width', 'getUserId', 'iPhone']],
    ['/usr/local/bin and /tmp', ['/usr/local/bin']],
    ['the `max_tokens` knob and `a b c d` and `x\ny`', ['max_tokens']],
    ['run --seed 42. then --tile!', ['--seed 42', '--tile']],
    ['at 12:30 sharp', []],
    ['ratio 2.35:1 done', ['2.35:1']],
    ['(src/app.ts), "--verbose"', ['src/app.ts', '--verbose']],
    ['`ÉCOLE` and `école`', ['ÉCOLE']],
  ])('%j', (input, expected) => {
    expect(extractMustKeepTokens(input)).toEqual(expected);
  });

  it('stops at sixteen tokens and keeps lengths within 2 to 48', () => {
    const names = Array.from({ length: 20 }, (_, i) => `name_${i}`).join(' ');
    const tokens = extractMustKeepTokens(names);
    expect(tokens).toHaveLength(16);
    expect(tokens.at(-1)).toBe('name_15');
    expect(extractMustKeepTokens(`a_${'b'.repeat(47)} x_${'y'.repeat(46)}`)).toEqual([`x_${'y'.repeat(46)}`]);
  });
});

describe('lossless clean-up', () => {
  it.each([
    ['a\r\nb\rc', 'a\nb\nc'],
    ['wo\u200Brd\uFEFF x\u00A0y', 'word x\u00A0y'],
    ['a\x01\tb\x7F', 'a\tb'],
    ['p1\n\n\n\n\n\np2', 'p1\n\n\np2'],
    ['```\na\n\n\n\nb\n```', '```\na\n\n\n\nb\n```'],
    ['see this ```py\nprint(1)\n\n\n\nz\n```', 'see this\n```py\nprint(1)\n\n\n\nz\n```'],
    ['use `x` then ```py\n\n\n\nq', 'use `x` then ```py\n\n\nq'],
    ['~~~\n\n\n\n~~~\n\n\n\nz', '~~~\n\n\n\n~~~\n\n\nz'],
  ])('%j', (input, expected) => {
    expect(sanitizeLosslessInput(input)).toBe(expected);
  });
});

describe('triage decision', () => {
  it('triages a spoken self-correction in auto mode and never in never mode', () => {
    const spoken = analyzePromptPreprocess('  make the button blue, scratch that, make it red\r\n', 'auto');
    expect(spoken).toMatchObject({ sanitized: 'make the button blue, scratch that, make it red', score: 0.6, exemption: null, needsTriage: true });
    expect(analyzePromptPreprocess('make the button blue, scratch that, make it red', 'never').needsTriage).toBe(false);
    expect(analyzePromptPreprocess('', 'auto')).toMatchObject({ sanitized: '', mustKeep: [], score: 0, needsTriage: false });
  });

  it.each([
    ['帮我润色以下这段话', 'proofread_or_translate'],
    ['const a = 1;\nlet b = 2;\nreturn a + b;', 'code_or_regex_heavy'],
    ['const a = 1;\nlet b = 2;\nreturn a + b;\nplease explain this to me\nand say why it adds', null],
    ['what is the capital city of France, really?', 'short_clear'],
    ['x'.repeat(4001), 'oversized'],
  ])('exemption of %j', (input, expected) => {
    expect(detectExemptionReason(input)).toBe(expected);
  });

  it('scores long clauses by CJK count and words, ignoring URLs', () => {
    expect(triageScore('字'.repeat(70))).toBe(0.55);
    expect(triageScore('字'.repeat(69))).toBe(0);
    expect(triageScore(`${'word '.repeat(45)}https://a.test/${'x/'.repeat(10)} y z`)).toBe(0);
  });

  it.each([
    ['@triage: add login | none', { intent: 'add login', ambiguities: null }],
    ['@triage: add login | which provider?', { intent: 'add login', ambiguities: 'which provider?' }],
    ['@triage: | x', null],
    ['@triage:', null],
    ['@Triage: x', null],
  ])('triage line %j', (line, expected) => {
    expect(parseTriageHeaderLine(line)).toEqual(expected);
  });
});

describe('fidelity audit', () => {
  it('finds tokens through case and white-space changes only', () => {
    expect(auditHardTokenFidelity(['Config.json', '--ar 16:9'], 'see config.json --AR 16:9')).toEqual([]);
    expect(auditHardTokenFidelity(['Config.json', '--ar 16:9'], 'see configjson --ar16:9')).toEqual(['Config.json']);
    expect(auditHardTokenFidelity(['a1'], '   ')).toEqual([]);
  });
});
