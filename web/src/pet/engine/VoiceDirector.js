// Decides whether and what the companion says: lines that fit the rule and locale, a per-minute
// rate limit, a gap between lines, cooldowns per line and per rule, and a short memory of recent
// lines so they do not repeat.
import { draw, lineWeight, weightedPick } from './choice.js';

const MINUTE_MS = 60000;
const HISTORY_CAP = 128;
const DESKTOP_SCENES = ['idle', 'longIdle', 'break', 'night'];
const EMOTICON = /\p{Extended_Pictographic}|[:;=][-^]?[()DP]|\^[_-]\^/u;

const chars = (text) => [...text].length;

export class VoiceDirector {
  constructor() {
    this.starts = [];
    this.history = [];
    this.ruleUntil = new Map();
    this.lineUntil = new Map();
    this.nextStart = -Infinity;
  }

  prune(now) {
    for (const map of [this.ruleUntil, this.lineUntil]) {
      for (const [id, until] of map) if (until <= now) map.delete(id);
    }
  }

  /**
   * Lines each speaking rule could say now. ctx: {now, config, locale, perched, quietMs, idleMs}.
   * Returns {pools: Map(rule → lines), waiting}; waiting means something would qualify later.
   */
  pools(rules, ctx) {
    const { now, config, locale } = ctx;
    const th = config.thresholds;
    const speakers = rules.filter((r) => r.speakChance > 0);
    const pools = new Map();
    if (th.maxSpeechPerMinute === 0 || !speakers.length) return { pools, waiting: false };
    this.starts = this.starts.filter((t) => now - t < MINUTE_MS);
    if (now < this.nextStart || this.starts.length >= th.maxSpeechPerMinute) return { pools, waiting: true };
    const persona = config.persona;
    const maxChars = persona?.voice?.maxChars?.[locale] ?? Infinity;
    const recent = this.history.slice(-th.historySize);
    let waiting = false;
    for (const rule of speakers) {
      const quiet = DESKTOP_SCENES.includes(rule.scene) || !ctx.perched ? ctx.idleMs : ctx.quietMs;
      const lines = [];
      for (const line of config.dialogue ?? []) {
        const text = line.text?.[locale];
        if (!line.scenes.includes(rule.scene) || !line.emotions.includes(rule.emotion)) continue;
        if (typeof text !== 'string' || !text || chars(text) > maxChars) continue;
        if (persona?.voice?.emoticons === false && EMOTICON.test(text)) continue;
        if (recent.includes(line.id) || line.minQuietMs > quiet || (this.lineUntil.get(line.id) ?? -Infinity) > now
          || (this.ruleUntil.get(rule.id) ?? -Infinity) > now) {
          waiting = true;
          continue;
        }
        lines.push(line);
      }
      if (lines.length) pools.set(rule, lines);
    }
    return { pools, waiting };
  }

  /** Speaks one of `lines` for `rule` when the chance allows; returns {id, text, durationMs} or null. */
  speak(rule, lines, { now, config, locale, random }) {
    if (!lines?.length) return null;
    const traits = config.persona?.traits ?? {};
    const chance = rule.speakChance === 1 ? 1
      : Math.min(1, rule.speakChance * (0.8 + 0.4 * (traits.warmth ?? 0.5)) * (1 - 0.4 * (traits.reserve ?? 0.5)));
    if (draw(random) >= chance) return null;
    const line = weightedPick(lines, (l) => lineWeight(l, config.persona, locale), random);
    const text = line.text[locale];
    const durationMs = Math.min(6500, Math.max(2000, 1350 + chars(text) * (locale === 'en' ? 48 : 100)));
    this.starts.push(now);
    this.nextStart = now + Math.max(config.thresholds.speechGapMs, durationMs);
    this.ruleUntil.set(rule.id, now + rule.cooldownMs);
    this.lineUntil.set(line.id, now + line.cooldownMs);
    this.history.push(line.id);
    if (this.history.length > HISTORY_CAP) this.history.shift();
    return { id: line.id, text, durationMs };
  }
}
