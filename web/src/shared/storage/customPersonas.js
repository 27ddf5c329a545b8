// Custom expert roles, with the migration of the first record shape.
import { StorageKey } from './keys.js';
import { isPlainObject, readJson, writeJson } from './localStore.js';

export const DEFAULT_ACCENT = '#EC4899';
const DEFAULT_LABEL = '自定义专家';
const DEFAULT_RULES = '以该领域资深专家视角细化任务目标、执行步骤、边界条件与输出结构。';

const text = (value) => (typeof value === 'string' ? value : '');
const firstChars = (value, count) => Array.from(value).slice(0, count).join('');

/** "#RGB" or "#RRGGBB" to [r, g, b], or null. */
export function parseHexColor(value) {
  const match = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text(value).trim());
  if (!match) return null;
  let hex = match[1];
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join('');
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

/** The accent as rgba text with the given alpha; an unreadable accent uses the default one. */
export function accentRgba(accentHex, alpha) {
  const [r, g, b] = parseHexColor(accentHex) ?? parseHexColor(DEFAULT_ACCENT);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

/** A stored record as the panel uses it: always custom, derived colours recomputed. */
export function normalizeCustomPersona(record) {
  const accentHex = parseHexColor(record.accentHex) ? record.accentHex.trim() : DEFAULT_ACCENT;
  return {
    ...record,
    accentHex,
    accentSoftBg: accentRgba(accentHex, 0.14),
    accentBorder: accentRgba(accentHex, 0.5),
    isCustom: true,
  };
}

/** Turns one entry of the first shape into a current record. */
export function migrateLegacyPersona(old, now = Date.now()) {
  const entry = isPlainObject(old) ? old : {};
  const rawLabel = text(entry.shortLabel) || text(entry.fullTitle) || DEFAULT_LABEL;
  const label = rawLabel.replaceAll('編輯師', '').replaceAll('提示詞', '').trim() || DEFAULT_LABEL;
  const rules = text(entry.customRules) || DEFAULT_RULES;
  return normalizeCustomPersona({
    id: text(entry.id) || `custom_${now}`,
    labelZh: firstChars(label, 8),
    labelEn: firstChars(label, 12),
    roleTitleZh: label,
    roleTitleEn: label,
    roleSystemSpecZh: rules,
    roleSystemSpecEn: rules,
    accentHex: text(entry.accentHex) || DEFAULT_ACCENT,
    keywords: Array.isArray(entry.keywords) ? entry.keywords : [],
    customRules: rules,
  });
}

export function saveCustomPersonas(personas) {
  writeJson(StorageKey.customPersonas, Array.isArray(personas) ? personas : []);
}

/** Current records; a missing or non-array current key falls back to the migrated first shape. */
export function readCustomPersonas(now = Date.now()) {
  const current = readJson(StorageKey.customPersonas);
  if (Array.isArray(current)) {
    return current.filter(isPlainObject).map(normalizeCustomPersona);
  }
  const legacy = readJson(StorageKey.customPersonasLegacy);
  if (!Array.isArray(legacy)) return [];
  const migrated = legacy.map((entry) => migrateLegacyPersona(entry, now));
  saveCustomPersonas(migrated);
  return migrated;
}
