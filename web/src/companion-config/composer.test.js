import { describe, expect, it } from 'vitest';
import { composeCompanionConfig } from './composer.js';
import { BUILTIN_COMPANION_PROFILE } from './builtinProfile.js';
import { presetById } from './presets/catalog.js';

const compose = (overlay, extra = {}) => composeCompanionConfig({
  now: new Date(2026, 5, 10, 14).getTime(),
  ...extra,
  snapshot: { customOverlay: overlay === undefined ? null : JSON.stringify(overlay), ...extra.snapshot },
});
const packFile = (id, dialogue, filename = `${id}.kivopack.json`) => ({
  filename, content: JSON.stringify({ format: 'kivopack-v1', id, name: id, dialogue }),
});
const rule = (config, id) => config.rules.find((r) => r.id === id);

describe('composeCompanionConfig with the default preset', () => {
  it('reproduces the built-in profile except for the preset rule weights', () => {
    const { config, quarantined, legacyRawOverride } = compose(undefined);
    expect(quarantined).toEqual([]);
    expect(legacyRawOverride).toBe(false);
    const { rules, ...rest } = config;
    const { rules: builtinRules, ...builtinRest } = BUILTIN_COMPANION_PROFILE;
    expect(rest).toEqual(builtinRest);
    expect(rules.map(({ weight, ...r }) => r)).toEqual(builtinRules.map(({ weight, ...r }) => r));
    expect(rules.map((r) => [r.id, r.weight]).filter(([id]) => ['arrive.settle', 'tap.answer', 'tap.listen',
      'break.breathe', 'run.count', 'burst.spark'].includes(id))).toEqual([
      ['arrive.settle', 7.8], // calm 1.3 × ear 1.2
      ['tap.listen', 6], // ear only
      ['tap.answer', 2.99], // calm 1.3 × nod 1.15
      ['run.count', 4.6], // nod only
      ['burst.spark', 3], // untouched
      ['break.breathe', 7.2], // caring 1.2
    ]);
  });

  it('makes balanced the only tempo that leaves the timing alone', () => {
    const balanced = compose({ tempoMode: 'balanced' }).config;
    expect(balanced.thresholds).toEqual(BUILTIN_COMPANION_PROFILE.thresholds);
    const lively = compose({ tempoMode: 'lively' }).config;
    expect(lively.thresholds).toMatchObject({ speechGapMs: 10000, maxSpeechPerMinute: 4 });
    expect(rule(lively, 'arrive.settle').speakChance).toBe(0.972);
    expect(rule(lively, 'break.breathe').speakChance).toBe(1);
  });
});

describe('tempo and mute', () => {
  it('silences typing and quiet scenes for the sharp reviewer and mutes speech entirely while muted', () => {
    const now = new Date(2026, 5, 10, 14).getTime();
    const silent = compose({ activePresetId: 'sharp_reviewer', tempoMode: 'silent' }).config;
    const quietScenes = ['run', 'burst', 'sustain', 'pause', 'rest', 'idle', 'longIdle'];
    for (const r of silent.rules) {
      if (quietScenes.includes(r.scene)) expect(r.speakChance).toBe(0);
      else expect(r.speakChance).toBeGreaterThan(0);
    }
    expect(silent.thresholds).toMatchObject({ speechGapMs: 45000, maxSpeechPerMinute: 1, breakMs: 3600000 });
    expect(rule(silent, 'sustain.steady').weight).toBe(7); // focused 1.4
    const muted = compose({ activePresetId: 'sharp_reviewer', tempoMode: 'silent', muteUntilMs: now + 1 }).config;
    expect(muted.thresholds.maxSpeechPerMinute).toBe(0);
    const expired = compose({ activePresetId: 'sharp_reviewer', muteUntilMs: now }).config;
    expect(expired.thresholds.maxSpeechPerMinute).toBe(2);
  });
});

describe('persona resolution', () => {
  it('applies a custom preset, its sliders and then the overrides', () => {
    const { config } = compose({
      activePresetId: 'mine',
      customPresets: [{ id: 'mine', basePresetId: 'minimal_hacker', name: '小狐', catchphrase: { en: 'Hi there' },
        emoticons: true, sliders: { sharpness: 0.3, liveliness: 0.1, verbosity: -0.85 } }],
      overrides: { catchphrase: '收到。' },
    });
    const base = presetById('minimal_hacker').persona;
    expect(config.persona.name).toEqual({ 'zh-CN': '小狐', en: '小狐' });
    expect(config.persona.voice.catchphrase).toEqual({ 'zh-CN': '收到。', en: '收到。' });
    expect(config.persona.voice.emoticons).toBe(true);
    expect(config.persona.traits.playfulness).toBeCloseTo(base.traits.playfulness + 0.34, 10);
    expect(config.dialogue.every((l) => l.id.startsWith('ops.'))).toBe(true);
  });

  it('falls back to the first preset for an unknown preset id', () => {
    expect(compose({ activePresetId: 'nobody' }).config.persona.name).toEqual({ 'zh-CN': 'Kivo', en: 'Kivo' });
  });
});

describe('merging lines', () => {
  it('fits a pinned line into voiced scenes and turns emoticons on for a face', () => {
    const { config } = compose({
      pinnedLines: [{ id: 'user.keep', text: 'Keep going :)', timingGroup: 'typing_flow', emotion: 'sleepy' }],
    });
    const line = config.dialogue.find((l) => l.id === 'user.keep');
    expect(line).toMatchObject({ scenes: ['tap', 'run', 'burst', 'sustain'], emotions: ['curious', 'focused'],
      length: 'medium', weight: 1.45, cooldownMs: 120000, minQuietMs: 0 });
    expect(config.persona.voice.emoticons).toBe(true);
    expect(config.dialogue[0].id).toBe('user.keep');
  });

  it('renames a pack line that reuses a rule id and drops repeated texts per scene only', () => {
    const snapshot = { externalPacks: [
      packFile('first', [
        { id: 'tap.listen', scenes: ['tap'], emotions: ['curious'], text: '同一句话' },
        { id: 'shared', scenes: ['tap', 'run'], emotions: ['curious', 'playful'], text: { 'zh-CN': '再来一句', en: 'Once more' } },
      ]),
      packFile('second', [
        { id: 'echo', scenes: ['tap', 'idle'], emotions: ['curious'], text: { 'zh-CN': '再来一句', en: 'Different English' } },
      ]),
    ] };
    const { config } = compose({ activePackIds: ['first', 'second'] }, { snapshot });
    expect(config.dialogue.find((l) => l.text['zh-CN'] === '同一句话').id).toBe('tap.listen_2');
    expect(config.dialogue.find((l) => l.id === 'echo').scenes).toEqual(['idle']);
  });

  it('quarantines bad packs and lines without failing the composition', () => {
    const snapshot = { externalPacks: [
      { filename: 'broken.kivopack.json', content: '{' },
      packFile('mixed', [
        'just a string',
        { id: 'no-scenes', scenes: ['nowhere'], emotions: ['calm'], text: 'x' },
        { id: 'link', scenes: ['tap'], emotions: ['calm'], text: 'see https://example.com' },
        { id: 'fine', scenes: ['tap'], emotions: ['calm'], text: '好的' },
      ]),
    ] };
    const { config, quarantined, externalPacks } = compose({ activePackIds: ['mixed'] }, { snapshot });
    expect(quarantined).toEqual([
      { source: 'broken.kivopack.json', reason: 'invalid JSON syntax' },
      { source: 'mixed.kivopack.json', entryId: '#0', reason: 'entry is not an object' },
      { source: 'mixed.kivopack.json', entryId: 'no-scenes', reason: 'missing valid scenes or emotions' },
      { source: 'mixed', entryId: 'link', reason: 'invalid plain text or exceeds 160/320 chars' },
    ]);
    expect(externalPacks.map((p) => p.id)).toEqual(['mixed']);
    expect(config.dialogue.some((l) => l.id === 'fine')).toBe(true);
  });

  it('boosts starred lines and keeps a scene voiced when all its lines are muted', () => {
    const restIds = BUILTIN_COMPANION_PROFILE.dialogue.filter((l) => l.scenes[0] === 'rest').map((l) => l.id);
    const { config } = compose({ mutedLineIds: restIds, starredLineIds: ['line.tap.heard'] });
    const rest = config.dialogue.filter((l) => l.scenes.includes('rest'));
    expect(rest.map((l) => l.emotions[0]).sort()).toEqual(['calm', 'sleepy']);
    expect(config.dialogue.find((l) => l.id === 'line.tap.heard').weight).toBe(6);
  });

  it('merges the jinli lines once through the collection when it is also selected', () => {
    const ids = (activePackIds) => compose({ activePackIds }, { activeSkin: 'jinli' }).config.dialogue
      .map((l) => l.id).filter((id) => id.includes('jinli'));
    expect(ids([])).toEqual(['pack.jinli.01', 'pack.jinli.02', 'pack.jinli.03', 'pack.jinli.04']);
    expect(ids(['pack.guochao_elegance'])).toEqual(['guochao.pack.jinli.01', 'guochao.pack.jinli.02',
      'guochao.pack.jinli.03', 'guochao.pack.jinli.04']);
    expect(compose({ skinToneLinkEnabled: false }, { activeSkin: 'jinli' }).config.dialogue
      .some((l) => l.id.includes('jinli'))).toBe(false);
  });

  it('mounts seasonal lines only on their days', () => {
    const has = (date) => composeCompanionConfig({ now: date.getTime(), snapshot: {
      customOverlay: JSON.stringify({ activePackIds: ['pack.seasonal_almanac'] }) } })
      .config.dialogue.some((l) => l.id === 'pack.season.01');
    expect([3, 4, 5, 6, 7].map((day) => has(new Date(2026, 1, day, 10)))).toEqual([true, true, true, true, false]);
  });
});

describe('legacy profiles', () => {
  const legacy = JSON.stringify({ ...BUILTIN_COMPANION_PROFILE, persona: { ...BUILTIN_COMPANION_PROFILE.persona,
    name: { 'zh-CN': '旧狐', en: 'Old fox' } } });

  it('uses a valid legacy companion.json only while no overlay exists', () => {
    const used = composeCompanionConfig({ snapshot: { legacyOverride: legacy, customOverlay: null } });
    expect(used.legacyRawOverride).toBe(true);
    expect(used.config.persona.name.en).toBe('Old fox');
    const ignored = composeCompanionConfig({ snapshot: { legacyOverride: legacy, customOverlay: '{}' } });
    expect(ignored.legacyRawOverride).toBe(false);
    expect(ignored.config.persona.name.en).toBe('Kivo');
  });

  it('throws when the legacy profile is invalid', () => {
    expect(() => composeCompanionConfig({ snapshot: { legacyOverride: '{"version":1}' } }))
      .toThrow('Companion profile $.persona is required');
  });
});
