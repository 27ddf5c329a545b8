// The user overlay (companion.custom.json) as the pages read it: every member checked on its own,
// bad members replaced by their fresh value, bad pinned lines quarantined.
import { presetById, isBuiltinPresetId } from './presets/catalog.js';
import { EMOTIONS, codePointLength, isIdentifier, isPlainObject, isScene } from './schema.js';
import { normalizeLocalizedText } from './plainText.js';

export const OVERLAY_SOURCE = 'companion.custom.json';
export const TEMPO_MODES = Object.freeze(['silent', 'balanced', 'lively']);
export const TIMING_GROUPS = Object.freeze(['arrival_leave', 'typing_flow', 'pause_think', 'break_care', 'late_night']);
export const FREQUENCIES = Object.freeze(['occasional', 'normal', 'signature']);
const SLIDER_KEYS = ['sharpness', 'liveliness', 'verbosity'];

export function freshCompanionOverlay() {
  return {
    version: 2,
    activePresetId: 'fox_gentle',
    tempoMode: 'balanced',
    muteUntilMs: null,
    skinToneLinkEnabled: true,
    activePackIds: [],
    customPresets: [],
    pinnedLines: [],
    mutedLineIds: [],
    starredLineIds: [],
  };
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

function idList(value, max) {
  if (!Array.isArray(value)) return [];
  return [...new Set(value.filter(isIdentifier))].slice(0, max);
}

export function normalizeSliders(value, defaults) {
  const source = isPlainObject(value) ? value : {};
  const out = {};
  for (const key of SLIDER_KEYS) {
    out[key] = finite(source[key]) ? Math.min(1, Math.max(-1, source[key])) : defaults[key];
  }
  return out;
}

function customPreset(entry, index) {
  const id = isIdentifier(entry.id) ? entry.id : `custom.preset_${index + 1}`;
  const basePresetId = isBuiltinPresetId(entry.basePresetId) ? entry.basePresetId : 'fox_gentle';
  const base = presetById(basePresetId);
  return {
    id,
    basePresetId,
    name: normalizeLocalizedText(entry.name, 48, 64) ?? { ...base.persona.name },
    catchphrase: normalizeLocalizedText(entry.catchphrase, 160, 320) ?? { ...base.persona.voice.catchphrase },
    emoticons: typeof entry.emoticons === 'boolean' ? entry.emoticons : base.persona.voice.emoticons,
    sliders: normalizeSliders(entry.sliders, base.defaultSliders),
  };
}

function pinnedLine(entry, index, quarantine) {
  const id = isIdentifier(entry.id) ? entry.id : `user.pin_${index + 1}`;
  const text = normalizeLocalizedText(entry.text, 160, 320);
  if (!text) {
    quarantine.push({ source: OVERLAY_SOURCE, entryId: id, reason: 'custom line contains invalid or empty text' });
    return null;
  }
  const line = {
    id,
    text,
    timingGroup: TIMING_GROUPS.includes(entry.timingGroup) ? entry.timingGroup : 'arrival_leave',
  };
  const scenes = Array.isArray(entry.scenes) ? [...new Set(entry.scenes.filter(isScene))] : [];
  if (scenes.length) line.scenes = scenes;
  line.emotion = EMOTIONS.includes(entry.emotion) ? entry.emotion : 'calm';
  line.frequency = FREQUENCIES.includes(entry.frequency) ? entry.frequency : 'normal';
  line.enabled = typeof entry.enabled === 'boolean' ? entry.enabled : true;
  return line;
}

/** The built-in preset whose defaults apply to an active preset id (built-in or custom). */
export function presetInForce(activePresetId, customPresets) {
  if (isBuiltinPresetId(activePresetId)) return presetById(activePresetId);
  const custom = customPresets.find((p) => p.id === activePresetId);
  return presetById(custom ? custom.basePresetId : undefined);
}

function overrides(value, defaults) {
  if (!isPlainObject(value)) return undefined;
  const out = {};
  const name = normalizeLocalizedText(value.name, 48, 64);
  if (name) out.name = name;
  const catchphrase = normalizeLocalizedText(value.catchphrase, 160, 320);
  if (catchphrase) out.catchphrase = catchphrase;
  if (typeof value.emoticons === 'boolean') out.emoticons = value.emoticons;
  if (value.sliders !== undefined) out.sliders = normalizeSliders(value.sliders, defaults);
  return Object.keys(out).length ? out : undefined;
}

function members(doc, quarantine) {
  const overlay = freshCompanionOverlay();
  if (typeof doc.activePresetId === 'string' && codePointLength(doc.activePresetId.trim()) <= 64) {
    overlay.activePresetId = doc.activePresetId.trim();
  }
  if (TEMPO_MODES.includes(doc.tempoMode)) overlay.tempoMode = doc.tempoMode;
  if (finite(doc.muteUntilMs)) overlay.muteUntilMs = doc.muteUntilMs;
  if (typeof doc.skinToneLinkEnabled === 'boolean') overlay.skinToneLinkEnabled = doc.skinToneLinkEnabled;
  overlay.activePackIds = idList(doc.activePackIds, 24);
  if (Array.isArray(doc.customPresets)) {
    overlay.customPresets = doc.customPresets.slice(0, 24)
      .map((entry, i) => (isPlainObject(entry) ? customPreset(entry, i) : null)).filter(Boolean);
  }
  if (Array.isArray(doc.pinnedLines)) {
    overlay.pinnedLines = doc.pinnedLines.slice(0, 128)
      .map((entry, i) => (isPlainObject(entry) ? pinnedLine(entry, i, quarantine) : null)).filter(Boolean);
  }
  overlay.mutedLineIds = idList(doc.mutedLineIds, 512);
  overlay.starredLineIds = idList(doc.starredLineIds, 512);
  const inForce = presetInForce(overlay.activePresetId, overlay.customPresets);
  const o = overrides(doc.overrides, inForce.defaultSliders);
  if (o) overlay.overrides = o;
  return overlay;
}

/** Parses an overlay text; returns {overlay, quarantine}. */
export function parseCompanionOverlay(text) {
  const quarantine = [];
  if (typeof text !== 'string' || text.trim() === '') return { overlay: freshCompanionOverlay(), quarantine };
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    quarantine.push({ source: OVERLAY_SOURCE, reason: 'invalid JSON syntax' });
    return { overlay: freshCompanionOverlay(), quarantine };
  }
  if (!isPlainObject(doc)) {
    quarantine.push({ source: OVERLAY_SOURCE, reason: 'root must be an object' });
    return { overlay: freshCompanionOverlay(), quarantine };
  }
  return { overlay: members(doc, quarantine), quarantine };
}
