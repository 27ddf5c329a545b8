// The overlay edits behind the companion card and the word-pack editor, as plain functions: each
// takes the current overlay (and what it needs) and returns the next one, or a refusal text.
import { isPlainLine } from '../companion-config/plainText.js';
import { presetById, isBuiltinPresetId } from '../companion-config/presets/catalog.js';
import { TIMING_GROUP_SCENES } from '../companion-config/composer.js';

export const GUOCHAO_SKINS = Object.freeze(['qingci', 'jinli', 'shanhai']);
export const MUTE_HOUR_MS = 3_600_000;
export const POOL_ROW_LIMIT = 60;
export const PRESET_NAME_LIMIT = 24;

export const lineLimit = (locale) => (locale === 'en' ? 140 : 64);
export const catchphraseLimit = (locale) => (locale === 'en' ? 96 : 38);
export const localeKey = (locale) => (locale === 'en' ? 'en' : 'zh-CN');

/** The overlay with `changes` applied; a member given as undefined is dropped. */
export function withChanges(overlay, changes) {
  const next = { ...overlay, ...changes };
  for (const [key, value] of Object.entries(changes)) if (value === undefined) delete next[key];
  return next;
}

export function activeCustomPreset(overlay) {
  return overlay.customPresets.find((p) => p.id === overlay.activePresetId);
}

export function basePresetOf(overlay) {
  const custom = activeCustomPreset(overlay);
  return presetById(custom ? custom.basePresetId : overlay.activePresetId);
}

export function slidersInForce(overlay) {
  return overlay.overrides?.sliders ?? activeCustomPreset(overlay)?.sliders ?? basePresetOf(overlay).defaultSliders;
}

export function isMuted(overlay, now) {
  return Number.isFinite(overlay.muteUntilMs) && overlay.muteUntilMs > now;
}

/** A slider value within 0.04 of the preset default snaps to it; others keep two decimals. */
export function snapSlider(value, defaultValue) {
  if (Math.abs(value - defaultValue) <= 0.04 + 1e-9) return defaultValue;
  return Math.round(value * 100) / 100;
}

export function withSlider(overlay, key, value) {
  const defaults = basePresetOf(overlay).defaultSliders;
  const sliders = { ...slidersInForce(overlay), [key]: snapSlider(value, defaults[key]) };
  return withChanges(overlay, { overrides: { ...(overlay.overrides ?? {}), sliders } });
}

/** Pack count on the editor's entry bar: active packs plus the linked skin pack. */
export function activePackCount(overlay, skin) {
  const linked = overlay.skinToneLinkEnabled && GUOCHAO_SKINS.includes(skin) ? 1 : 0;
  return overlay.activePackIds.length + linked;
}

/**
 * The catchphrase field's commit: {overlay} to save, or {error} with the limit. `current` is the
 * profile's catchphrase in both locales.
 */
export function commitCatchphrase(overlay, text, locale, current) {
  const trimmed = String(text ?? '').trim();
  const max = catchphraseLimit(locale);
  if (trimmed === '') {
    if (!overlay.overrides?.catchphrase) return { overlay: null };
    const { catchphrase, ...rest } = overlay.overrides;
    return { overlay: withChanges(overlay, { overrides: Object.keys(rest).length ? rest : undefined }) };
  }
  if (!isPlainLine(trimmed, max)) return { error: max };
  const catchphrase = { ...current, [localeKey(locale)]: trimmed };
  return { overlay: withChanges(overlay, { overrides: { ...(overlay.overrides ?? {}), catchphrase } }) };
}

/** A new custom preset from what is in force, or null when the typed name is refused. */
export function newCustomPreset(overlay, typedName, locale, profileVoice, nowMs) {
  const base = basePresetOf(overlay);
  const trimmed = String(typedName ?? '').trim();
  const name = trimmed || (locale === 'en' ? `My ${base.title.en}` : `自定 · ${base.title['zh-CN']}`);
  if (!isPlainLine(name, PRESET_NAME_LIMIT)) return null;
  let basePresetId = 'fox_gentle';
  if (isBuiltinPresetId(overlay.activePresetId)) basePresetId = overlay.activePresetId;
  else if (activeCustomPreset(overlay)) basePresetId = activeCustomPreset(overlay).basePresetId;
  return {
    id: `custom.p_${nowMs.toString(36)}`,
    basePresetId,
    name: { 'zh-CN': name, en: name },
    catchphrase: { ...profileVoice.catchphrase },
    emoticons: Boolean(profileVoice.emoticons),
    sliders: { ...slidersInForce(overlay) },
  };
}

export function withoutCustomPreset(overlay, id) {
  return withChanges(overlay, {
    customPresets: overlay.customPresets.filter((p) => p.id !== id),
    activePresetId: overlay.activePresetId === id ? 'fox_gentle' : overlay.activePresetId,
    overrides: undefined,
  });
}

export const toggled = (list, id) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]);

/** The pinned-line composer: {line} to put first, or {error} in the locale. */
export function newPinnedLine(text, { timingGroup, emotion, frequency }, locale, nowMs) {
  const en = locale === 'en';
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return { error: en ? 'Please enter a dialogue line first.' : '请先输入一句专属台词～' };
  const max = lineLimit(locale);
  if (!isPlainLine(trimmed, max)) {
    return {
      error: en
        ? `Plain text up to ${max} chars without URLs or HTML tags.`
        : `限 ${max} 字以内纯文本，不支持网址链接或代码标签`,
    };
  }
  return {
    line: {
      id: `user.pin_${nowMs.toString(36)}`,
      text: { 'zh-CN': trimmed, en: trimmed },
      timingGroup, emotion, frequency, enabled: true,
    },
  };
}

/** The file a pack id is stored under. */
export function packFileName(id) {
  return `${String(id).replace(/[^A-Za-z0-9._-]/g, '_')}.kivopack.json`;
}

/** The user's pinned lines as a shareable pack. */
export function exportPinnedLines(pinnedLines) {
  return {
    format: 'kivopack-v1',
    id: 'pack.my_kivo_lines',
    name: { 'zh-CN': '我的Kivo专属词包', en: 'My Custom Kivo Tone Pack' },
    dialogue: pinnedLines.map((line, index) => ({
      id: line.id || `custom.line_${index + 1}`,
      scenes: line.scenes?.length ? line.scenes : TIMING_GROUP_SCENES[line.timingGroup] ?? [],
      emotions: [line.emotion],
      text: line.text,
      weight: line.frequency === 'signature' ? 2 : 1.4,
    })),
  };
}

export function importFeedback(pack, validLines, locale) {
  return locale === 'en'
    ? `Imported "${pack.name.en}" (${validLines} lines)`
    : `已导入并启用「${pack.name['zh-CN']}」（${validLines} 句）`;
}

/** Active pool rows: lines of the group matching the query, at most 60, and the full count. */
export function filterPool(dialogue, group, query, locale) {
  const q = String(query ?? '').trim().toLowerCase();
  const scenes = group === 'all' ? null : TIMING_GROUP_SCENES[group] ?? [];
  const key = localeKey(locale);
  const matches = dialogue.filter((line) => {
    if (scenes && !line.scenes?.some((scene) => scenes.includes(scene))) return false;
    if (!q) return true;
    const text = String(line.text?.[key] ?? '').toLowerCase();
    return text.includes(q) || String(line.id).toLowerCase().includes(q);
  });
  return { rows: matches.slice(0, POOL_ROW_LIMIT), total: matches.length };
}
