import { describe, expect, it } from 'vitest';
import { UiDictionary, textsFor } from './UiDictionary.js';

/** Every leaf of a block as [dotted key, value]. */
function leaves(block, prefix = '') {
  return Object.entries(block).flatMap(([key, value]) =>
    value && typeof value === 'object' ? leaves(value, `${prefix}${key}.`) : [[`${prefix}${key}`, value]],
  );
}

const zh = UiDictionary['zh-CN'];
const en = UiDictionary.en;

describe('UiDictionary', () => {
  it('has exactly the same 273 keys in both locales, each a non-empty text or a template', () => {
    const zhKeys = leaves(zh).map(([key]) => key).sort();
    const enKeys = leaves(en).map(([key]) => key).sort();
    expect(enKeys).toEqual(zhKeys);
    expect(zhKeys).toHaveLength(273);
    for (const [key, value] of [...leaves(zh), ...leaves(en)]) {
      const ok = typeof value === 'function' || (typeof value === 'string' && value.trim() !== '');
      expect(ok, key).toBe(true);
    }
  });

  it('has the same nine templates in both locales', () => {
    const templates = (block) => leaves(block).filter(([, v]) => typeof v === 'function').map(([k]) => k).sort();
    expect(templates(zh)).toEqual([
      'agentBridgeSocketTakenNote', 'copyHoldAltTip', 'magicStatsSummary', 'onboardingRailTip', 'outputTooLargeHint', 'perchAxRestartApps',
      'settingsFooterBrand', 'updaterCurrentVersionBadge', 'updaterNewVersionTitle',
    ]);
    expect(templates(en)).toEqual(templates(zh));
  });

  it('fills its templates, with v directly before the version', () => {
    const stats = { exposures: 3, triggered: 2, succeeded: 1, undone: 0 };
    expect(zh.magicStatsSummary(stats)).toBe('本机匿名统计：提醒 3 次 · 施法 2 次 · 原地写回 1 次 · 撤回 0 次');
    expect(en.magicStatsSummary(stats)).toBe('Local stats: Suggested 3 · Cast 2 · Applied 1 · Undone 0');
    expect(en.magicStatsSummary({ exposures: 'x' })).toBe('Local stats: Suggested 0 · Cast 0 · Applied 0 · Undone 0');
    expect(zh.updaterCurrentVersionBadge('2.1.7')).toBe('当前 v2.1.7');
    expect(en.updaterNewVersionTitle('2.2.0')).toBe('Update v2.2.0 Available');
    expect(zh.settingsFooterBrand('2.1.7', zh.updaterChannelBeta)).toBe('Kivo Kivo Tovli · v2.1.7 (抢先版 (Beta))');
    expect(en.settingsFooterBrand('2.1.7', en.updaterChannelStable)).toBe('Kivo Tovli · v2.1.7 (Stable)');
  });

  it('names the other language on the toggle and picks blocks by exact locale', () => {
    expect(zh.langToggleLabel).toBe('EN');
    expect(en.langToggleLabel).toBe('简');
    expect(textsFor('en')).toBe(en);
    expect(textsFor('EN')).toBe(zh);
    expect(textsFor(undefined)).toBe(zh);
  });
});
