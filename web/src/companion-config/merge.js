// Merging dialogue from pinned lines, packs and presets into one list that the validator accepts:
// unique ids, no repeated text within a scene, scenes and emotions that some rule can voice.
import { MAX_COOLDOWN_MS, SCENES, codePointLength } from './schema.js';
import { sameLineKey } from './plainText.js';

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const round3 = (v) => Math.round(v * 1000) / 1000;
const truncOr0 = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : 0);

export function reachableEmotionsByScene(rules) {
  const map = Object.fromEntries(SCENES.map((s) => [s, []]));
  for (const r of rules) if (!map[r.scene].includes(r.emotion)) map[r.scene].push(r.emotion);
  return map;
}

/** Fits scenes and emotions to what the rules can voice; null when nothing fits. */
export function resolveScenesAndEmotions(scenes, emotions, reachable, fallback) {
  const distinct = [...new Set(scenes)].filter((s) => reachable[s]);
  if (!distinct.length) return null;
  const wanted = [...new Set(emotions)];
  const fallbackFit = () => {
    const collected = [];
    for (const scene of distinct) {
      const here = wanted.filter((e) => reachable[scene].includes(e));
      const picks = here.length ? here : reachable[scene].slice(0, 1);
      for (const e of picks) if (!collected.includes(e)) collected.push(e);
    }
    const kept = distinct.filter((s) => collected.some((e) => reachable[s].includes(e)));
    return kept.length && collected.length ? { scenes: kept, emotions: collected } : null;
  };
  if (fallback) return fallbackFit();
  const matching = distinct.filter((s) => wanted.some((e) => reachable[s].includes(e)));
  if (!matching.length) return fallbackFit();
  const kept = wanted.filter((e) => matching.some((s) => reachable[s].includes(e)));
  return kept.length ? { scenes: matching, emotions: kept } : null;
}

export function lengthClassOf(zhText) {
  const n = codePointLength(zhText);
  if (n <= 11) return 'short';
  if (n <= 21) return 'medium';
  return 'long';
}

export function sceneQuietCap(scene, t) {
  switch (scene) {
    case 'tap': case 'run': case 'burst': case 'sustain': return t.comboGapMs;
    case 'pause': return Math.max(0, t.restMs - 100);
    case 'idle': case 'night': return Math.max(0, t.longIdleMs - 1000);
    case 'break': return Math.max(0, t.breakResetMs - 1000);
    default: return 86400000;
  }
}

export function pinnedLineWeight(frequency) {
  if (frequency === 'occasional') return 0.9;
  if (frequency === 'signature') return 2.1;
  return 1.45;
}

export class DialogueMerger {
  constructor({ rules, thresholds, starredLineIds = [] }) {
    this.thresholds = thresholds;
    this.reachable = reachableEmotionsByScene(rules);
    this.starred = new Set(starredLineIds);
    this.usedIds = new Set(rules.map((r) => r.id));
    this.textsByScene = new Map(SCENES.map((s) => [s, new Set()]));
    this.lines = [];
  }

  uniqueId(id) {
    if (!this.usedIds.has(id)) return id;
    const base = Array.from(id).slice(0, 56).join('');
    for (let n = 2; ; n += 1) {
      const candidate = `${base}_${n}`;
      if (!this.usedIds.has(candidate)) return candidate;
    }
  }

  textKeys(text) {
    return [`zh-CN\u0000${sameLineKey(text['zh-CN'])}`, `en\u0000${sameLineKey(text.en)}`];
  }

  /**
   * Adds a line ({id, scenes, emotions, length, text{zh-CN,en}, weight, cooldownMs, minQuietMs}).
   * Returns 'added', 'duplicate' (every scene already had the text) or 'unfit' (no voiced scene/emotion).
   */
  add(line, { fallback = false } = {}) {
    const keys = this.textKeys(line.text);
    const fresh = line.scenes.filter((s) => this.textsByScene.has(s)
      && !keys.some((k) => this.textsByScene.get(s).has(k)));
    if (!fresh.length) return 'duplicate';
    const fit = resolveScenesAndEmotions(fresh, line.emotions, this.reachable, fallback);
    if (!fit) return 'unfit';
    const cap = Math.min(...fit.scenes.map((s) => sceneQuietCap(s, this.thresholds)));
    const weight = this.starred.has(line.id) ? line.weight * 1.5 : line.weight;
    const merged = {
      id: this.uniqueId(line.id),
      scenes: fit.scenes,
      emotions: fit.emotions,
      length: line.length,
      text: { 'zh-CN': line.text['zh-CN'], en: line.text.en },
      weight: clamp(round3(weight), 0.001, 1000),
      cooldownMs: clamp(truncOr0(line.cooldownMs), 0, MAX_COOLDOWN_MS),
      minQuietMs: clamp(truncOr0(line.minQuietMs), 0, cap),
    };
    this.usedIds.add(merged.id);
    for (const s of fit.scenes) for (const k of keys) this.textsByScene.get(s).add(k);
    this.lines.push(merged);
    return 'added';
  }

  hasLine(scene, emotion) {
    return this.lines.some((l) => l.scenes.includes(scene) && (!emotion || l.emotions.includes(emotion)));
  }

  /** Adds the first line of the pool that covers the scene (and emotion) and survives merging. */
  cover(pool, scene, emotion) {
    if (this.hasLine(scene, emotion)) return;
    for (const line of pool) {
      if (!line.scenes.includes(scene) || (emotion && !line.emotions.includes(emotion))) continue;
      if (this.add(line) === 'added') return;
    }
  }
}
