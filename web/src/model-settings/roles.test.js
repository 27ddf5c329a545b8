import { describe, expect, it } from 'vitest';
import { BUILTIN_ROLES } from './builtinRoles.js';
import { effectiveDepth, withDepth } from './depth.js';
import { buildCustomRole, customRoleKeywords, findRole, inferRole, roleSpec, upsertRole } from './roles.js';

const legal = buildCustomRole({ name: '法务顾问', rules: '审查合同风险', keywordsText: '合同, 条款', accentHex: '#14B8A6' }, null, 42);

describe('role table', () => {
  it('holds the nine built-in roles, general last and without keywords', () => {
    expect(BUILTIN_ROLES.map((role) => role.id)).toEqual([
      'software_architect', 'product_manager', 'research_analyst', 'official_document', 'copywriting_strategist',
      'image_generator', 'video_generator', 'visual_director', 'general_structurer',
    ]);
    expect(BUILTIN_ROLES.at(-1).keywords).toEqual([]);
    for (const role of BUILTIN_ROLES) expect(role.keywords.every((word) => word === word.toLowerCase())).toBe(true);
  });

  it('looks up built-in ids, then custom ids, and falls back to the general role', () => {
    expect(findRole('video_generator').labelEn).toBe('AI Video');
    expect(findRole(legal.id, [legal])).toBe(legal);
    expect(findRole('custom_gone', [legal]).id).toBe('general_structurer');
  });
});

describe('role inference', () => {
  it.each([
    ['', 'general_structurer'],
    ['   ', 'general_structurer'],
    ['please say hello', 'general_structurer'],
    ['Fix this React BUG in my TypeScript', 'software_architect'],
    ['画一张赛博朋克城市 --ar 16:9', 'image_generator'],
    ['写一份会议纪要', 'official_document'],
  ])('%j is %s', (input, expected) => {
    expect(inferRole(input).id).toBe(expected);
  });

  it('lets one custom keyword hit beat three built-in hits', () => {
    const input = 'react typescript python 合同';
    expect(inferRole(input).id).toBe('software_architect');
    expect(inferRole(input, [legal]).id).toBe(legal.id);
  });

  it('takes the first role among equal scores', () => {
    const a = buildCustomRole({ name: 'A', keywordsText: 'x' }, null, 1);
    const b = buildCustomRole({ name: 'B', keywordsText: 'x' }, null, 2);
    expect(inferRole('x marks', [a, b]).id).toBe(a.id);
  });
});

describe('custom roles', () => {
  it('puts the name without generic words ahead of the keywords, lower-cased and deduplicated', () => {
    expect(legal.keywords).toEqual(['法务', '合同', '条款']);
    expect(customRoleKeywords('SEO 专家', 'seo，Growth、 ads')).toEqual(['seo', 'growth', 'ads']);
    expect(customRoleKeywords('助手', '')).toEqual([]);
  });

  it('builds the record with cut labels, default rules and derived colours', () => {
    const role = buildCustomRole({ name: '  一个很长很长的专家名字呀  ', rules: '  ', keywordsText: '', accentHex: '#F97316' }, null, 7);
    expect(role).toMatchObject({
      id: 'custom_7',
      labelZh: '一个很长很长的专',
      labelEn: '一个很长很长的专家名字呀',
      customRules: '以资深「一个很长很长的专家名字呀」的专业标准，明确任务背景、核心目标、关键约束与结构化输出要求。',
      accentSoftBg: 'rgba(249, 115, 22, 0.14)',
      accentBorder: 'rgba(249, 115, 22, 0.5)',
      isCustom: true,
    });
    expect(buildCustomRole({ name: '   ' })).toBeNull();
  });

  it('keeps the id when editing and replaces the role in place', () => {
    const edited = buildCustomRole({ name: '合同专家', keywordsText: '' }, legal, 99);
    expect(edited.id).toBe(legal.id);
    const other = buildCustomRole({ name: 'B' }, null, 5);
    expect(upsertRole([legal, other], edited)).toEqual([edited, other]);
    expect(upsertRole([legal], other)).toEqual([legal, other]);
  });

  it('wraps custom rules in the locale sentence and uses the fields of built-in roles', () => {
    expect(roleSpec(legal, 'en')).toBe(
      'Assign the target AI the role of "法务顾问" and apply these domain optimization guidelines: 审查合同风险',
    );
    expect(roleSpec(legal, 'zh-CN')).toBe('赋予目标 AI「法务顾问」的专业角色设定，并严格遵循以下专属优化准则重构提示词：审查合同风险');
    const general = findRole('general_structurer');
    expect(roleSpec(general, 'en')).toBe(general.roleSystemSpecEn);
    expect(roleSpec(general, 'zh-CN')).toBe(general.roleSystemSpecZh);
  });
});

describe('thinking depth', () => {
  it('shares one "rigor" choice among deep-default roles and keeps the direct-default roles apart', () => {
    const map = withDepth({}, 'software_architect', 'direct');
    expect(map).toEqual({ rigor: 'direct' });
    for (const id of ['software_architect', 'product_manager', legal.id]) expect(effectiveDepth(id, map, null)).toBe('direct');
    expect(effectiveDepth('image_generator', map, null)).toBe('direct');

    const image = withDepth({}, 'image_generator', 'deep');
    expect(image).toEqual({ image_generator: 'deep' });
    expect(effectiveDepth('video_generator', image, null)).toBe('direct');
    expect(effectiveDepth('software_architect', image, null)).toBe('deep');
  });

  it('prefers the explicit choice and ignores unknown stored values', () => {
    expect(effectiveDepth('image_generator', { image_generator: 'deep' }, 'direct')).toBe('direct');
    expect(effectiveDepth('research_analyst', { rigor: 'sideways' }, null)).toBe('deep');
  });
});
