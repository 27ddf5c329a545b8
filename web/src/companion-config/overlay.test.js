import { describe, expect, it } from 'vitest';
import { freshCompanionOverlay, parseCompanionOverlay } from './overlay.js';

describe('parseCompanionOverlay', () => {
  it.each([
    [null, []],
    ['   ', []],
    ['{', [{ source: 'companion.custom.json', reason: 'invalid JSON syntax' }]],
    ['[1]', [{ source: 'companion.custom.json', reason: 'root must be an object' }]],
  ])('gives a fresh overlay for %j', (text, quarantine) => {
    expect(parseCompanionOverlay(text)).toEqual({ overlay: freshCompanionOverlay(), quarantine });
  });

  it('takes each member on its own and replaces bad ones by their fresh value', () => {
    const ids = Array.from({ length: 30 }, (_, i) => `pack.n${i}`);
    const { overlay, quarantine } = parseCompanionOverlay(JSON.stringify({
      version: 9,
      activePresetId: '  sharp_reviewer ',
      tempoMode: 'loud',
      muteUntilMs: '123',
      skinToneLinkEnabled: 0,
      activePackIds: ['pack.a', 'pack.a', 'bad id', ...ids],
      mutedLineIds: ['x', 7, 'x'],
      extra: true,
    }));
    expect(overlay).toMatchObject({ version: 2, activePresetId: 'sharp_reviewer', tempoMode: 'balanced',
      muteUntilMs: null, skinToneLinkEnabled: true, mutedLineIds: ['x'] });
    expect(overlay.activePackIds).toHaveLength(24);
    expect(overlay.activePackIds[0]).toBe('pack.a');
    expect(overlay).not.toHaveProperty('extra');
    expect(quarantine).toEqual([]);
  });

  it('normalises custom presets, pinned lines and overrides', () => {
    const { overlay, quarantine } = parseCompanionOverlay(JSON.stringify({
      activePresetId: 'custom.preset_2',
      customPresets: ['skip me', { basePresetId: 'nope', sliders: { sharpness: 5 } }],
      pinnedLines: [
        { text: '加油', scenes: ['tap', 'x', 'tap'], emotion: 'angry', frequency: 'often' },
        { id: 'bad', text: '<b>hi</b>' },
      ],
      overrides: { sliders: 'nope', name: '' },
    }));
    expect(overlay.customPresets).toEqual([{ id: 'custom.preset_2', basePresetId: 'fox_gentle',
      name: { 'zh-CN': 'Kivo', en: 'Kivo' }, catchphrase: { 'zh-CN': '耳朵在呢。', en: "I'm all ears." },
      emoticons: false, sliders: { sharpness: 1, liveliness: -0.35, verbosity: 0 } }]);
    expect(overlay.pinnedLines).toEqual([{ id: 'user.pin_1', text: { 'zh-CN': '加油', en: '加油' },
      timingGroup: 'arrival_leave', scenes: ['tap'], emotion: 'calm', frequency: 'normal', enabled: true }]);
    expect(quarantine).toEqual([{ source: 'companion.custom.json', entryId: 'bad',
      reason: 'custom line contains invalid or empty text' }]);
    // sliders that are not an object fall back to the defaults of the preset in force
    expect(overlay.overrides).toEqual({ sliders: { sharpness: -0.6, liveliness: -0.35, verbosity: 0 } });
  });

  it('drops overrides without any valid member', () => {
    expect(parseCompanionOverlay('{"overrides":{"name":"","emoticons":"yes"}}').overlay).not.toHaveProperty('overrides');
  });
});
