// Expert roles as the panel uses them: lookup, texts in a locale, the keyword guess of an input's
// role, and building a custom role from the editor's fields.
import { accentRgba, parseHexColor } from '../shared/storage/customPersonas.js';
import { BUILTIN_ROLES } from './builtinRoles.js';

export const AUTO_ROLE = 'auto';
export const FALLBACK_ROLE_ID = 'general_structurer';
export const CUSTOM_ROLE_SWATCHES = Object.freeze(['#EC4899', '#F97316', '#14B8A6', '#8B5CF6', '#06B6D4', '#F43F5E']);

const builtinById = new Map(BUILTIN_ROLES.map((role) => [role.id, role]));
const chars = (text) => Array.from(text);
const firstChars = (text, count) => chars(text).slice(0, count).join('');
const isEnglish = (locale) => locale === 'en';

/** Built-in roles first, then the custom ones. */
export function allRoles(customRoles = []) {
  return [...BUILTIN_ROLES, ...customRoles];
}

/** The built-in or custom role with this id, or null. */
export function knownRole(id, customRoles = []) {
  return builtinById.get(id) ?? customRoles.find((role) => role.id === id) ?? null;
}

/** A built-in id, else a custom id, else the general role. */
export function findRole(id, customRoles = []) {
  return knownRole(id, customRoles) ?? builtinById.get(FALLBACK_ROLE_ID);
}

export function isBuiltinRoleId(id) {
  return builtinById.has(id);
}

export const roleLabel = (role, locale) => (isEnglish(locale) ? role.labelEn : role.labelZh);
export const roleTitle = (role, locale) => (isEnglish(locale) ? role.roleTitleEn : role.roleTitleZh);

/** The guideline sent to the model; a custom role with rules wraps them in a fixed sentence. */
export function roleSpec(role, locale) {
  if (role.isCustom && typeof role.customRules === 'string' && role.customRules.trim() !== '') {
    return isEnglish(locale)
      ? `Assign the target AI the role of "${role.roleTitleEn}" and apply these domain optimization guidelines: ${role.customRules}`
      : `赋予目标 AI「${role.roleTitleZh}」的专业角色设定，并严格遵循以下专属优化准则重构提示词：${role.customRules}`;
  }
  return isEnglish(locale) ? role.roleSystemSpecEn : role.roleSystemSpecZh;
}

function bestByScore(roles, text, weight) {
  let best = null;
  let bestScore = 0;
  for (const role of roles) {
    const keywords = Array.isArray(role.keywords) ? role.keywords : [];
    const score = keywords.reduce(
      (sum, keyword) => sum + (typeof keyword === 'string' && keyword !== '' && text.includes(keyword) ? weight : 0),
      0,
    );
    if (score > bestScore) {
      best = role;
      bestScore = score;
    }
  }
  return best;
}

/**
 * The role an input most likely wants. Custom roles are scored first and any hit wins, since the
 * user named those keywords on purpose; then the built-in roles; else the general role.
 */
export function inferRole(input, customRoles = []) {
  const text = typeof input === 'string' ? input.trim().toLowerCase() : '';
  if (text === '') return findRole(FALLBACK_ROLE_ID);
  return (
    bestByScore(customRoles, text, 2) ??
    bestByScore(BUILTIN_ROLES.filter((role) => role.id !== FALLBACK_ROLE_ID), text, 1) ??
    findRole(FALLBACK_ROLE_ID)
  );
}

const NAME_NOISE = ['专家', '顾问', '提示词', '角色', '助手'];

/** Keywords of the editor's text, with the role's name (minus generic words) in front. */
export function customRoleKeywords(name, keywordsText) {
  const keywords = String(keywordsText ?? '')
    .split(/[,，、\s]+/u)
    .map((word) => word.trim().toLowerCase())
    .filter(Boolean);
  const core = NAME_NOISE.reduce((text, noise) => text.replaceAll(noise, ''), name).trim().toLowerCase();
  if (core !== '' && !keywords.includes(core)) keywords.unshift(core);
  return keywords;
}

/**
 * The role the editor saves, or null when the name is blank. `editing` is the role being edited
 * (its id is kept) or null for a new one.
 */
export function buildCustomRole({ name, rules, keywordsText, accentHex }, editing = null, now = Date.now()) {
  const trimmedName = String(name ?? '').trim();
  if (trimmedName === '') return null;
  const ruleText = String(rules ?? '').trim() || `以资深「${trimmedName}」的专业标准，明确任务背景、核心目标、关键约束与结构化输出要求。`;
  const accent = parseHexColor(accentHex) ? String(accentHex).trim() : CUSTOM_ROLE_SWATCHES[0];
  return {
    id: editing?.id ?? `custom_${now}`,
    labelZh: firstChars(trimmedName, 8),
    labelEn: firstChars(trimmedName, 12),
    roleTitleZh: trimmedName,
    roleTitleEn: trimmedName,
    roleSystemSpecZh: ruleText,
    roleSystemSpecEn: ruleText,
    customRules: ruleText,
    accentHex: accent,
    accentSoftBg: accentRgba(accent, 0.14),
    accentBorder: accentRgba(accent, 0.5),
    keywords: customRoleKeywords(trimmedName, keywordsText),
    isCustom: true,
  };
}

/** The list with the role replacing the one of its id, or appended. */
export function upsertRole(customRoles, role) {
  const index = customRoles.findIndex((existing) => existing.id === role.id);
  if (index < 0) return [...customRoles, role];
  return customRoles.map((existing, i) => (i === index ? role : existing));
}

/** The editor's fields for an existing role, or for a new one. */
export function editorFieldsFor(role) {
  if (!role) return { name: '', rules: '', keywordsText: '', accentHex: CUSTOM_ROLE_SWATCHES[0] };
  return {
    name: role.roleTitleZh ?? '',
    rules: typeof role.customRules === 'string' && role.customRules !== '' ? role.customRules : role.roleSystemSpecZh ?? '',
    keywordsText: (Array.isArray(role.keywords) ? role.keywords : []).join(', '),
    accentHex: role.accentHex ?? CUSTOM_ROLE_SWATCHES[0],
  };
}

/** Turns the role's colours into the panel's CSS variables. */
export function roleStyleVars(role) {
  return {
    '--role-accent': role.accentHex,
    '--role-border': role.accentBorder,
    '--role-soft-bg': role.accentSoftBg,
  };
}
