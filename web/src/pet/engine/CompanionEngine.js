// What the perched companion does: from tracked samples it tells typing and desktop scenes apart,
// picks a rule per scene by priority and weighted chance, moves between wall states, and now and
// then speaks a line, keeping every cooldown the configuration sets.
import { ActivityTracker } from './ActivityTracker.js';
import { chooseRule } from './choice.js';
import { VoiceDirector } from './VoiceDirector.js';

const TYPING_RANK = Object.freeze({ tap: 1, run: 2, burst: 3, sustain: 4 });
const DESKTOP_SCENES = Object.freeze(['idle', 'longIdle', 'break', 'night']);
const WALL_EXPRESSION_SCENES = Object.freeze(['sustain', 'pause', 'rest']);
const PHASE_WALL = Object.freeze({
  ready: 'ready', tap: 'ack', run: 'rhythm', burst: 'rhythm', sustain: 'focus', pause: 'listening', rest: 'resting',
});
const DAY_MS = 24 * 60 * 60 * 1000;

export function isNightHour(hour, start, end) {
  if (start > end) return hour >= start || hour < end;
  return start <= hour && hour < end;
}

export function typingPhase(t, previous, th) {
  const typingBefore = Object.hasOwn(TYPING_RANK, previous);
  if (t.streak > 0 && (t.count > 0 || (typingBefore && t.quietMs < th.listenMs))) {
    if (t.count === 0) return previous;
    if (t.streak >= th.comboCount) {
      if (t.sustainedMs >= th.sustainMs) return 'sustain';
      return t.rateHz >= th.burstHz ? 'burst' : 'run';
    }
    return 'tap';
  }
  if (t.quietMs >= th.restMs) return 'rest';
  if (t.quietMs >= th.listenMs) return 'pause';
  return 'ready';
}

export class CompanionEngine {
  constructor(config, random = Math.random) {
    this.config = config;
    this.random = random;
    this.tracker = new ActivityTracker(config.thresholds);
    this.voice = new VoiceDirector();
    this.actionUntil = new Map();
    this.performance = null;
    this.wallExpression = null;
    this.idleExpression = null;
    this.nextGesture = -Infinity;
    this.serial = 0;
    this.now = 0;
    this.state = 'offWall';
    this.perched = false;
    this.phase = 'ready';
    this.transition = null;
    this.highestTypingRank = 0;
    this.pendingRhythm = null;
    this.idlePhase = null;
    this.performed = new Set();
    this.nightSince = null;
    this.clearNext = false;
    this.clearSpeech = false;
    // End of the line on screen; kept apart from the performance, which a silent rule may replace.
    this.lineUntil = null;
  }

  get th() {
    return this.config.thresholds;
  }

  // --- choices ---

  cue(scene, from, offers, offering) {
    const candidates = this.config.rules.filter((r) => r.scene === scene && r.from.includes(from));
    if (!candidates.length) return null;
    const available = candidates.filter((r) => (this.actionUntil.get(r.id) ?? -Infinity) <= this.now);
    const chosen = chooseRule(available.length ? available : candidates, this.config.persona?.traits, this.random);
    if (offering) {
      if (scene === 'run' || scene === 'burst') this.pendingRhythm = { rules: candidates, primary: chosen };
      if (available.length) offers.push({ scene, rules: available, primary: chosen });
    }
    return chosen;
  }

  applyPosture(scene, rule, offering) {
    const sceneWall = scene === 'arrive' ? 'ready' : PHASE_WALL[scene] ?? 'ready';
    let next = sceneWall;
    if (rule?.to === 'keep') next = this.state === 'offWall' ? sceneWall : this.state;
    else if (rule && rule.to !== 'offWall') next = rule.to;
    this.transition = { scene, from: this.state };
    this.state = next;
    if (offering && rule && WALL_EXPRESSION_SCENES.includes(rule.scene)) this.wallExpression = rule;
  }

  dropPerformance() {
    this.dropLine();
    this.performance = null;
  }

  dropLine() {
    if (this.lineUntil !== null && this.lineUntil > this.now) this.clearSpeech = true;
    this.lineUntil = null;
  }

  clearWall() {
    this.dropPerformance();
    this.state = 'offWall';
    this.phase = 'ready';
    this.transition = null;
    this.highestTypingRank = 0;
    this.pendingRhythm = null;
    this.wallExpression = null;
  }

  displayedState() {
    const p = this.performance;
    return p?.posture && this.now < p.gestureUntil ? p.posture : this.state;
  }

  // --- observation ---

  observeWall(t, offers) {
    const was = this.perched;
    const now = Boolean(t.perched);
    const displayed = this.displayedState();
    if (was !== now) this.clearWall();
    else if (was && t.targetChanged) {
      this.dropPerformance();
      this.state = 'ready';
    }
    this.perched = now;
    if (!now) {
      if (was && t.targetChanged) this.cue('leave', displayed, offers, true);
      return;
    }
    if (!was) this.applyPosture('arrive', this.cue('arrive', 'offWall', offers, true), true);
    const previous = this.phase;
    const phase = typingPhase(t, previous, this.th);
    if (t.newRun) this.highestTypingRank = 0;
    if (t.newRun || phase !== previous) this.pendingRhythm = null;
    let offering = false;
    const rank = TYPING_RANK[phase] ?? 0;
    if (rank && t.count > 0 && rank > this.highestTypingRank) {
      this.highestTypingRank = rank;
      offering = true;
    } else if ((phase === 'pause' || phase === 'rest' || phase === 'ready') && phase !== previous) {
      offering = true;
    }
    const newTargetOffPhase = t.targetChanged && this.state !== PHASE_WALL[phase];
    if (phase !== previous || offering || newTargetOffPhase) {
      const rule = phase === 'ready' ? null : this.cue(phase, this.state, offering ? offers : [], offering);
      this.applyPosture(phase, rule, offering);
    } else if (t.count > 0 && this.pendingRhythm && this.now >= this.nextGesture) {
      const activePriority = this.performance?.rule.priority ?? -Infinity;
      const rules = this.pendingRhythm.rules.filter(
        (r) => (this.actionUntil.get(r.id) ?? -Infinity) <= this.now && r.priority > activePriority,
      );
      if (rules.length) {
        const primary = rules.includes(this.pendingRhythm.primary) ? this.pendingRhythm.primary
          : chooseRule(rules, this.config.persona?.traits, this.random);
        offers.push({ scene: primary.scene, rules, primary });
      }
    }
    this.phase = phase;
  }

  sceneHolds(scene, t, quiet, night) {
    switch (scene) {
      case 'break': return quiet && t.sessionMs >= this.th.breakMs;
      case 'night': return quiet && night;
      case 'idle':
      case 'longIdle': return this.idlePhase === scene;
      case 'sustain':
      case 'pause':
      case 'rest': return this.perched && this.phase === scene;
      case 'tap':
      case 'run':
      case 'burst': return this.perched && t.quietMs < this.th.listenMs;
      default: return true;
    }
  }

  observeDesktop(t, hour, offers) {
    const th = this.th;
    const previous = this.idlePhase;
    const phase = t.idleMs >= th.longIdleMs ? 'longIdle' : t.idleMs >= th.idleMs ? 'idle' : null;
    this.idlePhase = phase;
    if (phase && phase !== previous && !(phase === 'idle' && previous === 'longIdle')) {
      const rule = this.cue(phase, this.state, offers, true);
      if (phase === 'longIdle') this.idleExpression = rule;
    }
    if (phase !== 'longIdle') this.idleExpression = null;
    if (this.wallExpression && this.wallExpression.scene !== this.phase) this.wallExpression = null;
    const quiet = t.count === 0 && t.idleMs >= th.listenMs && phase !== 'longIdle';
    const night = isNightHour(hour, th.nightStart, th.nightEnd);
    if (this.performance && !this.sceneHolds(this.performance.rule.scene, t, quiet, night)) this.dropPerformance();
    if (t.sessionMs < th.breakMs) this.performed.delete('break');
    else if (quiet && !this.performed.has('break')) this.cue('break', this.state, offers, true);
    if (night) {
      if (this.nightSince === null || this.now - this.nightSince >= DAY_MS) {
        this.performed.delete('night');
        this.nightSince = this.now;
      }
      if (quiet && !this.performed.has('night')) this.cue('night', this.state, offers, true);
    } else {
      this.nightSince = null;
    }
  }

  // --- performing ---

  perform(offers, t, locale) {
    if (this.now < this.nextGesture || !offers.length) return null;
    const activePriority = this.performance?.rule.priority ?? -Infinity;
    const entries = [];
    for (const offer of offers) {
      if (!(offer.primary.priority > activePriority)) continue;
      const speakers = offer.rules.filter((r) => r.priority > activePriority);
      const { pools, waiting } = this.voice.pools(speakers, {
        now: this.now, config: this.config, locale, perched: this.perched, quietMs: t.quietMs, idleMs: t.idleMs,
      });
      if ((offer.scene === 'break' || offer.scene === 'night') && pools.size === 0 && waiting) continue;
      entries.push({ offer, pools });
    }
    if (!entries.length) return null;
    const primary = chooseRule(entries.map((e) => e.offer.primary), this.config.persona?.traits, this.random);
    const chosen = entries.find((e) => e.offer.primary === primary);
    const othersTop = Math.max(-Infinity, ...entries.filter((e) => e !== chosen).map((e) => e.offer.primary.priority));
    const speakers = [...chosen.pools.keys()].filter((r) => r.priority >= othersTop);
    let speech = null;
    let rule = chosen.offer.primary;
    const speaker = chooseRule(speakers, this.config.persona?.traits, this.random, chosen.offer.primary);
    if (speaker) {
      speech = this.voice.speak(speaker, chosen.pools.get(speaker), { now: this.now, config: this.config, locale, random: this.random });
      if (speech) rule = speaker;
    }
    this.performRule(rule, speech);
    return speech;
  }

  performRule(rule, speech) {
    const desktop = DESKTOP_SCENES.includes(rule.scene);
    this.performance = {
      rule,
      posture: this.perched && desktop && rule.to !== 'keep' && rule.to !== 'offWall' ? rule.to : null,
      gestureUntil: this.now + rule.durationMs,
      speechUntil: speech ? this.now + speech.durationMs : null,
    };
    if (speech) this.lineUntil = this.now + speech.durationMs;
    if (WALL_EXPRESSION_SCENES.includes(rule.scene)) this.wallExpression = rule;
    if (rule.scene === 'longIdle') this.idleExpression = rule;
    if (rule.scene === 'break' || rule.scene === 'night') this.performed.add(rule.scene);
    this.nextGesture = this.now + this.th.gestureGapMs;
    this.actionUntil.set(rule.id, this.now + rule.cooldownMs);
    this.serial += 1;
    if (this.pendingRhythm?.rules.includes(rule)) this.pendingRhythm = null;
    if (this.transition?.scene === rule.scene) this.transition = null;
  }

  expire() {
    if (this.lineUntil !== null && this.now >= this.lineUntil) {
      this.lineUntil = null;
      this.clearSpeech = true;
    }
    const p = this.performance;
    if (!p) return;
    if (p.speechUntil !== null && this.now >= p.speechUntil) p.speechUntil = null;
    if (this.now >= p.gestureUntil && p.speechUntil === null) this.performance = null;
  }

  // --- operations ---

  step(sample, at, hour, locale) {
    const t = this.tracker.track(sample, at);
    if (!t) {
      if (this.clearNext) {
        this.clearNext = false;
        this.clearSpeech = true;
      }
      return this.decision(null);
    }
    this.now = Math.max(this.now, at);
    if (this.clearNext) {
      this.clearNext = false;
      this.clearSpeech = true;
    }
    this.expire();
    if (!sample.enabled) return this.interrupt();
    if (t.discontinuity) {
      this.clearWall();
      this.performed.delete('break');
    }
    const wasPerched = this.perched;
    const offers = [];
    this.observeWall(t, offers);
    this.observeDesktop(t, hour, offers);
    const quietLeave = wasPerched && !this.perched && !t.targetChanged;
    if (t.discontinuity || quietLeave) {
      this.dropPerformance();
      return this.decision(null);
    }
    return this.decision(this.perform(offers, t, locale));
  }

  viewAt(time) {
    this.now = Math.max(this.now, time);
    this.expire();
    return this.decision(null);
  }

  interrupt() {
    this.tracker.fullReset(this.now);
    this.clearWall();
    this.perched = false;
    this.idlePhase = null;
    this.performed.delete('break');
    this.clearSpeech = true;
    this.lineUntil = null;
    return this.decision(null);
  }

  cancelPresentation() {
    this.performance = null;
    this.clearSpeech = true;
    this.lineUntil = null;
    return this.decision(null);
  }

  replaceConfig(config) {
    this.config = config;
    this.tracker.thresholds = config.thresholds;
    if (this.transition && this.perched) {
      const { scene, from } = this.transition;
      const saved = this.state;
      this.state = from;
      const rule = scene === 'ready' ? null : this.cue(scene, from, [], false);
      this.applyPosture(scene, rule, false);
      if (!rule && scene === 'ready') this.state = saved === 'offWall' ? 'ready' : this.state;
    }
    this.voice.prune(this.now);
    for (const [id, until] of this.actionUntil) if (until <= this.now) this.actionUntil.delete(id);
    this.performance = null;
    this.clearNext = true;
    return this.decision(null);
  }

  decision(speech) {
    const p = this.performance;
    const state = this.displayedState();
    const expressionRule = p?.rule ?? this.wallExpression ?? this.idleExpression;
    const expression = expressionRule?.emotion ?? null;
    const gestureLive = p && this.now < p.gestureUntil;
    const gesture = gestureLive ? p.rule.gesture : 'still';
    const durationMs = gestureLive ? p.rule.durationMs : 0;
    const ends = [this.lineUntil, gestureLive ? p.gestureUntil : null].filter((v) => v !== null);
    const nextChangeAtMs = ends.length ? Math.min(...ends) : null;
    let pose = null;
    let ambient = null;
    if (this.perched) {
      const wall = this.config.states?.[state] ?? this.config.states?.ready ?? { clip: 'peeking_loop', speed: 1, fallback: 'peeking_loop' };
      pose = { clip: wall.clip, speed: wall.speed, fallback: wall.fallback, gesture, serial: this.serial, durationMs };
    } else if (gestureLive && gesture !== 'still') {
      ambient = { gesture, serial: this.serial, durationMs };
    }
    const clearSpeech = this.clearSpeech && !speech;
    this.clearSpeech = false;
    return {
      state,
      emotion: expression ?? this.config.persona?.baseline ?? 'calm',
      expression,
      speech,
      clearSpeech,
      nextChangeAtMs,
      pose,
      ambient,
    };
  }
}
