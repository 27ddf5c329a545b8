// Composes the effective companion profile from the built-in profile, the chosen preset, the user
// overlay and the word packs, then validates it strictly.
import { BUILTIN_COMPANION_PROFILE } from './builtinProfile.js';
import { matchesWhen } from './calendar.js';
import { DialogueMerger, lengthClassOf, pinnedLineWeight } from './merge.js';
import { freshCompanionOverlay, OVERLAY_SOURCE, parseCompanionOverlay } from './overlay.js';
import { validateCompanionPack } from './pack.js';
import { BUILTIN_WORD_PACKS, SKIN_TONE_PACKS } from './packs/builtinPacks.js';
import { normalizeLocalizedText } from './plainText.js';
import { presetById } from './presets/catalog.js';
import { codePointLength, SCENES } from './schema.js';
import { applyPersonaSliders, applyTempo } from './tempo.js';
import { validateCompanionProfile } from './validator.js';

const GUOCHAO_PACK_ID = 'pack.guochao_elegance';
const MAX_MERGED_BEFORE_COVERAGE = 980;
const MAX_DIALOGUE = 1024;

const TIMING_GROUP_SCENES = Object.freeze({
  arrival_leave: ['arrive', 'leave'],
  typing_flow: ['tap', 'run', 'burst', 'sustain'],
  pause_think: ['pause', 'rest', 'idle'],
  break_care: ['break'],
  late_night: ['night', 'longIdle'],
});
export { TIMING_GROUP_SCENES };

const EMOTICON = /\p{Extended_Pictographic}|[:;=][-^]?[()DP]|\^[_-]\^/u;

function resolvePersona(overlay) {
  const custom = overlay.customPresets.find((p) => p.id === overlay.activePresetId);
  const preset = presetById(custom ? custom.basePresetId : overlay.activePresetId);
  const sliders = overlay.overrides?.sliders ?? custom?.sliders ?? preset.defaultSliders;
  const persona = applyPersonaSliders(preset, sliders);
  if (custom) {
    persona.name = { ...custom.name };
    persona.voice.catchphrase = { ...custom.catchphrase };
    persona.voice.emoticons = custom.emoticons;
  }
  const o = overlay.overrides;
  if (o?.name) persona.name = { ...o.name };
  if (o?.catchphrase) persona.voice.catchphrase = { ...o.catchphrase };
  if (typeof o?.emoticons === 'boolean') persona.voice.emoticons = o.emoticons;
  return { preset, persona };
}

function lineSources(overlay, activeSkin, externalPacks) {
  const sources = [];
  const skinPack = SKIN_TONE_PACKS[activeSkin];
  if (overlay.skinToneLinkEnabled && skinPack && !overlay.activePackIds.includes(GUOCHAO_PACK_ID)) {
    sources.push(skinPack);
  }
  const selectable = [...BUILTIN_WORD_PACKS, ...externalPacks];
  for (const id of overlay.activePackIds) {
    const pack = selectable.find((p) => p.id === id);
    if (pack) sources.push(pack);
  }
  return sources;
}

function addPinnedLines(merger, overlay, muted, persona, quarantine) {
  for (const pin of overlay.pinnedLines) {
    if (!pin.enabled || muted.has(pin.id)) continue;
    const text = normalizeLocalizedText(pin.text, 160, 320);
    if (!text) {
      quarantine.push({ source: OVERLAY_SOURCE, entryId: pin.id, reason: 'invalid custom line text' });
      continue;
    }
    const scenes = pin.scenes ?? TIMING_GROUP_SCENES[pin.timingGroup] ?? ['arrive', 'tap'];
    const added = merger.add({
      id: pin.id,
      scenes,
      emotions: [pin.emotion],
      length: lengthClassOf(text['zh-CN']),
      text,
      weight: pinnedLineWeight(pin.frequency),
      cooldownMs: pin.frequency === 'signature' ? 30000 : 120000,
      minQuietMs: 0,
    }, { fallback: true });
    if (added === 'added' && (EMOTICON.test(text['zh-CN']) || EMOTICON.test(text.en))) persona.voice.emoticons = true;
  }
}

function addPackLines(merger, sources, muted, now, quarantine) {
  for (const pack of sources) {
    for (const line of pack.dialogue) {
      if (muted.has(line.id) || !matchesWhen(line.when, now)) continue;
      const text = normalizeLocalizedText(line.text, 160, 320);
      if (!text) {
        quarantine.push({ source: pack.id, entryId: line.id, reason: 'invalid plain text or exceeds 160/320 chars' });
        continue;
      }
      const added = merger.add({
        id: line.id,
        scenes: line.scenes,
        emotions: line.emotions,
        length: line.length ?? lengthClassOf(text['zh-CN']),
        text,
        weight: line.weight ?? 1.35,
        cooldownMs: line.cooldownMs ?? 900000,
        minQuietMs: line.minQuietMs ?? 0,
      }, { fallback: true });
      if (added === 'unfit') quarantine.push({ source: pack.id, entryId: line.id, reason: 'no reachable scene/emotion pair' });
    }
  }
}

function widenMaxChars(persona, lines) {
  const longest = (locale) => Math.max(codePointLength(persona.voice.catchphrase[locale]),
    ...lines.map((l) => codePointLength(l.text[locale])));
  const limits = persona.voice.maxChars;
  persona.voice.maxChars = {
    'zh-CN': Math.min(160, Math.max(4, limits['zh-CN'], longest('zh-CN'))),
    en: Math.min(320, Math.max(8, limits.en, longest('en'))),
  };
}

function legacyBundle(text) {
  return {
    config: validateCompanionProfile(text),
    overlay: freshCompanionOverlay(),
    externalPacks: [],
    quarantined: [],
    legacyRawOverride: true,
  };
}

/** Builds the effective profile bundle; throws when the result fails validation. */
export function composeCompanionConfig({ now = Date.now(), activeSkin = 'classic', snapshot = {}, rawOverlayJson } = {}) {
  const hasOverlay = typeof snapshot.customOverlay === 'string';
  if (typeof snapshot.legacyOverride === 'string' && !hasOverlay && rawOverlayJson === undefined) {
    return legacyBundle(snapshot.legacyOverride);
  }
  const parsed = parseCompanionOverlay(rawOverlayJson ?? snapshot.customOverlay ?? null);
  const { overlay } = parsed;
  const quarantined = [...parsed.quarantine];
  const externalPacks = [];
  for (const file of Array.isArray(snapshot.externalPacks) ? snapshot.externalPacks : []) {
    const { pack, quarantine } = validateCompanionPack(file?.content, file?.filename);
    quarantined.push(...quarantine);
    if (pack) externalPacks.push(pack);
  }

  const { preset, persona } = resolvePersona(overlay);
  const muted = typeof overlay.muteUntilMs === 'number' && Number.isFinite(overlay.muteUntilMs) && overlay.muteUntilMs > now;
  const { thresholds, rules } = applyTempo(BUILTIN_COMPANION_PROFILE.thresholds, BUILTIN_COMPANION_PROFILE.rules,
    preset, overlay.tempoMode, muted);

  const mutedIds = new Set(overlay.mutedLineIds);
  const merger = new DialogueMerger({ rules, thresholds, starredLineIds: overlay.starredLineIds });
  addPinnedLines(merger, overlay, mutedIds, persona, quarantined);
  addPackLines(merger, lineSources(overlay, activeSkin, externalPacks), mutedIds, now, quarantined);
  for (const line of preset.dialogue) {
    if (merger.lines.length >= MAX_MERGED_BEFORE_COVERAGE) break;
    if (!mutedIds.has(line.id)) merger.add(line);
  }
  const pool = [...preset.dialogue, ...BUILTIN_COMPANION_PROFILE.dialogue];
  for (const scene of SCENES) {
    merger.cover(pool, scene);
    for (const rule of rules) {
      if (rule.scene === scene && rule.speakChance > 0) merger.cover(pool, scene, rule.emotion);
    }
  }
  const dialogue = merger.lines.slice(0, MAX_DIALOGUE);
  widenMaxChars(persona, dialogue);

  const profile = {
    version: 1,
    persona,
    thresholds,
    states: structuredClone(BUILTIN_COMPANION_PROFILE.states),
    rules,
    dialogue,
  };
  return {
    config: validateCompanionProfile(JSON.stringify(profile)),
    overlay,
    externalPacks,
    quarantined,
    legacyRawOverride: false,
  };
}

