import { describe, expect, it } from 'vitest';
import { freshCompanionOverlay } from '../companion-config/overlay.js';
import {
  activePackCount, commitCatchphrase, exportPinnedLines, filterPool, newCustomPreset, newPinnedLine, packFileName,
  snapSlider, withSlider, withoutCustomPreset,
} from './companionEdits.js';

const overlay = (changes = {}) => ({ ...freshCompanionOverlay(), ...changes });

describe('sliders', () => {
  it.each([
    [-0.57, -0.6, -0.6],
    [-0.53, -0.6, -0.53],
    [0.333, 0, 0.33],
    [0.04, 0, 0],
  ])('%s with default %s stores %s', (value, def, stored) => {
    expect(snapSlider(value, def)).toBe(stored);
  });

  it('writes the sliders in force with one member replaced, keeping other overrides', () => {
    const next = withSlider(overlay({ overrides: { emoticons: false } }), 'sharpness', -0.57);
    expect(next.overrides).toEqual({ emoticons: false, sliders: { sharpness: -0.6, liveliness: -0.35, verbosity: 0 } });
  });
});

describe('catchphrase', () => {
  const current = { 'zh-CN': '慢慢来', en: 'Take it slow' };
  it('refuses 39 Chinese characters and accepts 38', () => {
    expect(commitCatchphrase(overlay(), '字'.repeat(39), 'zh-CN', current)).toEqual({ error: 38 });
    const { overlay: next } = commitCatchphrase(overlay(), '字'.repeat(38), 'zh-CN', current);
    expect(next.overrides.catchphrase).toEqual({ 'zh-CN': '字'.repeat(38), en: 'Take it slow' });
  });

  it('an empty text drops the override and keeps the others', () => {
    const start = overlay({ overrides: { catchphrase: current, emoticons: true } });
    expect(commitCatchphrase(start, '  ', 'en', current).overlay.overrides).toEqual({ emoticons: true });
    expect(commitCatchphrase(overlay(), '', 'en', current).overlay).toBeNull();
  });

  it('refuses links', () => {
    expect(commitCatchphrase(overlay(), 'see https://x.io', 'en', current)).toEqual({ error: 96 });
  });
});

describe('presets', () => {
  it('saves a new preset from the built-in in force with a default name', () => {
    const preset = newCustomPreset(overlay({ activePresetId: 'sharp_reviewer' }), '', 'en', { catchphrase: { 'zh-CN': 'a', en: 'b' }, emoticons: true }, 1700000000000);
    expect(preset.id).toBe(`custom.p_${(1700000000000).toString(36)}`);
    expect(preset.basePresetId).toBe('sharp_reviewer');
    expect(preset.name.en).toMatch(/^My /);
    expect(newCustomPreset(overlay(), 'x'.repeat(25), 'en', { catchphrase: {}, emoticons: false }, 1)).toBeNull();
  });

  it('deleting an inactive custom preset still clears the overrides', () => {
    const start = overlay({
      activePresetId: 'fox_gentle',
      customPresets: [{ id: 'custom.p_1', basePresetId: 'fox_gentle' }],
      overrides: { emoticons: true },
    });
    const next = withoutCustomPreset(start, 'custom.p_1');
    expect(next.customPresets).toEqual([]);
    expect(next.activePresetId).toBe('fox_gentle');
    expect('overrides' in next).toBe(false);
  });
});

describe('word packs and lines', () => {
  it('validates pinned lines by locale', () => {
    expect(newPinnedLine('  ', {}, 'en', 1).error).toBe('Please enter a dialogue line first.');
    expect(newPinnedLine('字'.repeat(65), {}, 'zh-CN', 1).error).toBe('限 64 字以内纯文本，不支持网址链接或代码标签');
    const { line } = newPinnedLine(' Keep going ', { timingGroup: 'typing_flow', emotion: 'calm', frequency: 'signature' }, 'en', 36);
    expect(line).toEqual({ id: 'user.pin_10', text: { 'zh-CN': 'Keep going', en: 'Keep going' }, timingGroup: 'typing_flow', emotion: 'calm', frequency: 'signature', enabled: true });
  });

  it('names pack files safely and exports pinned lines with weights', () => {
    expect(packFileName('pack.a b/../c')).toBe('pack.a_b_.._c.kivopack.json');
    const pack = exportPinnedLines([
      { id: 'user.pin_a', text: { en: 'x', 'zh-CN': 'x' }, timingGroup: 'late_night', emotion: 'sleepy', frequency: 'signature' },
      { id: '', text: { en: 'y', 'zh-CN': 'y' }, timingGroup: 'break_care', emotion: 'caring', frequency: 'normal', scenes: ['rest'] },
    ]);
    expect(pack.dialogue).toEqual([
      { id: 'user.pin_a', scenes: ['night', 'longIdle'], emotions: ['sleepy'], text: { en: 'x', 'zh-CN': 'x' }, weight: 2 },
      { id: 'custom.line_2', scenes: ['rest'], emotions: ['caring'], text: { en: 'y', 'zh-CN': 'y' }, weight: 1.4 },
    ]);
  });

  it('counts the linked skin pack only for the guochao skins', () => {
    const start = overlay({ activePackIds: ['pack.coder_shield'] });
    expect(activePackCount(start, 'classic')).toBe(1);
    expect(activePackCount(start, 'jinli')).toBe(2);
    expect(activePackCount({ ...start, skinToneLinkEnabled: false }, 'jinli')).toBe(1);
  });

  it('shows at most 60 pool rows while counting every match', () => {
    const dialogue = Array.from({ length: 75 }, (_, i) => ({ id: `l${i}`, scenes: ['tap'], text: { en: `Line ${i}`, 'zh-CN': `句${i}` } }));
    dialogue.push({ id: 'night1', scenes: ['night'], text: { en: 'Late', 'zh-CN': '夜' } });
    const all = filterPool(dialogue, 'all', '', 'en');
    expect([all.rows.length, all.total]).toEqual([60, 76]);
    expect(filterPool(dialogue, 'late_night', '', 'en').total).toBe(1);
    expect(filterPool(dialogue, 'all', ' LINE 7', 'en').total).toBe(6);
    expect(filterPool(dialogue, 'all', 'night1', 'zh-CN').total).toBe(1);
  });
});
