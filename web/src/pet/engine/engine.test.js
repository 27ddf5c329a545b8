import { describe, expect, it } from 'vitest';
import { BUILTIN_COMPANION_PROFILE } from '../../companion-config/builtinProfile.js';
import { ActivityTracker } from './ActivityTracker.js';
import { CompanionEngine, isNightHour, typingPhase } from './CompanionEngine.js';
import { SampleReceiver, isFresh } from './SampleReceiver.js';
import { VoiceDirector } from './VoiceDirector.js';
import { chooseRule, draw, weightedPick } from './choice.js';

const TH = BUILTIN_COMPANION_PROFILE.thresholds;
const sample = (seq, fields = {}) => ({
  seq, count: 0, elapsedMs: 100, idleMs: 0, perched: true, targetChanged: false, enabled: true, ...fields,
});

describe('choice', () => {
  it('treats bad random numbers as 0 and walks weights', () => {
    expect(draw(() => NaN)).toBe(0);
    expect(draw(() => 7)).toBe(0);
    expect(draw(() => 1)).toBeLessThan(1);
    const items = ['a', 'b', 'c'];
    expect(weightedPick(items, () => 1, () => 0)).toBe('a');
    expect(weightedPick(items, () => 1, () => 0.5)).toBe('b');
    expect(weightedPick(items, () => 1, () => 0.999)).toBe('c');
  });

  it('keeps the highest priority and honours a preferred rule among it', () => {
    const a = { id: 'a', priority: 50, weight: 1, emotion: 'calm', gesture: 'nod' };
    const b = { id: 'b', priority: 50, weight: 1, emotion: 'calm', gesture: 'nod' };
    const c = { id: 'c', priority: 10, weight: 100, emotion: 'calm', gesture: 'nod' };
    expect(chooseRule([a, b, c], {}, () => 0.99)).toBe(b);
    expect(chooseRule([a, b, c], {}, () => 0.99, a)).toBe(a);
    expect(chooseRule([a, b, c], {}, () => 0.99, c)).toBe(b);
  });
});

describe('ActivityTracker', () => {
  it('rejects invalid, repeated and out-of-order samples', () => {
    const t = new ActivityTracker(TH);
    expect(t.track(sample(1), 1000)).not.toBeNull();
    expect(t.track(sample(1), 1100)).toBeNull();
    expect(t.track(sample(2), 900)).toBeNull();
    expect(t.track({ ...sample(3), count: -1 }, 1200)).toBeNull();
    expect(t.track({ ...sample(4), perched: 'yes' }, 1200)).toBeNull();
    expect(t.track(sample(5), Number.NaN)).toBeNull();
  });

  it('counts a run, its rate over the last second and its length', () => {
    const t = new ActivityTracker(TH);
    let r;
    for (let i = 1; i <= 10; i += 1) r = t.track(sample(i, { count: 1 }), 1000 + i * 100);
    expect(r.streak).toBe(10);
    expect(r.rateHz).toBe(10);
    expect(r.sustainedMs).toBe(900);
    r = t.track(sample(11), 3500);
    expect(r.streak).toBe(0);
    expect(r.quietMs).toBe(1500);
  });

  it('marks a long gap or a long sample as a discontinuity and starts over', () => {
    const t = new ActivityTracker(TH);
    t.track(sample(1, { count: 3 }), 1000);
    const r = t.track(sample(2, { count: 3, elapsedMs: 2500 }), 3500);
    expect(r.discontinuity).toBe(true);
    expect(r.count).toBe(0);
    expect(t.track(sample(3, { count: 1 }), 40000).discontinuity).toBe(true);
  });
});

describe('typing phases', () => {
  const base = { streak: 0, count: 0, quietMs: 0, rateHz: 0, sustainedMs: 0 };
  it.each([
    [{ streak: 1, count: 1 }, 'ready', 'tap'],
    [{ streak: 3, count: 1, rateHz: 2 }, 'tap', 'run'],
    [{ streak: 8, count: 2, rateHz: 6 }, 'run', 'burst'],
    [{ streak: 200, count: 2, rateHz: 8, sustainedMs: 18000 }, 'burst', 'sustain'],
    [{ streak: 5, count: 0, quietMs: 300 }, 'burst', 'burst'],
    [{ quietMs: 2500 }, 'burst', 'pause'],
    [{ quietMs: 6500 }, 'pause', 'rest'],
    [{ quietMs: 100 }, 'rest', 'ready'],
  ])('%o after %s is %s', (fields, previous, expected) => {
    expect(typingPhase({ ...base, ...fields }, previous, TH)).toBe(expected);
  });

  it('knows night across midnight and within a day', () => {
    expect([isNightHour(23, 22, 6), isNightHour(5, 22, 6), isNightHour(12, 22, 6)]).toEqual([true, true, false]);
    expect([isNightHour(2, 1, 4), isNightHour(4, 1, 4)]).toEqual([true, false]);
  });
});

describe('CompanionEngine', () => {
  const typeAlong = (engine, from, to, perSample = 1, startAt = 1000) => {
    let d;
    for (let i = from; i <= to; i += 1) d = engine.step(sample(i, { count: perSample }), startAt + i * 100, 12, 'en');
    return d;
  };

  it('arrives on the ledge, then escalates tap → run → burst once each per run', () => {
    const engine = new CompanionEngine(BUILTIN_COMPANION_PROFILE, () => 0.5);
    const arrive = engine.step(sample(1), 1000, 12, 'en');
    expect(arrive.pose).not.toBeNull();
    expect(engine.state).toBe('ready');
    typeAlong(engine, 2, 2);
    expect(engine.phase).toBe('tap');
    typeAlong(engine, 3, 4);
    expect(engine.phase).toBe('run');
    expect(engine.highestTypingRank).toBe(2);
    typeAlong(engine, 5, 12);
    expect(engine.phase).toBe('burst');
    expect(engine.highestTypingRank).toBe(3);
    expect(engine.state).toBe('rhythm');
  });

  it('a sustained run of 18 s becomes sustain and its wall state focus', () => {
    const engine = new CompanionEngine(BUILTIN_COMPANION_PROFILE, () => 0.5);
    engine.step(sample(1), 1000, 12, 'en');
    typeAlong(engine, 2, 200, 1);
    expect(engine.phase).toBe('sustain');
    expect(engine.state).toBe('focus');
  });

  it('leaving with a new target cues a leave rule; leaving without one only clears', () => {
    const quietLeave = new CompanionEngine(BUILTIN_COMPANION_PROFILE, () => 0.5);
    quietLeave.step(sample(1), 1000, 12, 'en');
    const d = quietLeave.step(sample(2, { perched: false }), 1100, 12, 'en');
    expect(d.state).toBe('offWall');
    expect(quietLeave.performance).toBeNull();

    const leave = new CompanionEngine(BUILTIN_COMPANION_PROFILE, () => 0.5);
    leave.step(sample(1), 1000, 12, 'en');
    leave.nextGesture = -Infinity;
    leave.step(sample(2, { perched: false, targetChanged: true }), 5000, 12, 'en');
    expect(leave.performance?.rule.scene).toBe('leave');
  });

  it('a disabled sample interrupts: off the wall, no performance, bubble cleared', () => {
    const engine = new CompanionEngine(BUILTIN_COMPANION_PROFILE, () => 0);
    engine.step(sample(1), 1000, 12, 'en');
    const d = engine.step(sample(2, { enabled: false }), 1100, 12, 'en');
    expect(d).toMatchObject({ state: 'offWall', clearSpeech: true, pose: null });
  });

  // Arriving always speaks; the first key then performs a silent rule that outranks it.
  const speakThenSilence = () => {
    const profile = structuredClone(BUILTIN_COMPANION_PROFILE);
    profile.thresholds.gestureGapMs = 0;
    for (const rule of profile.rules) {
      if (rule.scene === 'arrive') rule.speakChance = 1;
      if (rule.scene === 'tap') Object.assign(rule, { priority: 99, speakChance: 0 });
    }
    return new CompanionEngine(profile, () => 0);
  };

  it('clears a line at its end time even after a silent rule replaced the performance that spoke it', () => {
    const engine = speakThenSilence();
    const arrive = engine.step(sample(1), 1000, 12, 'en');
    expect(arrive.speech).not.toBeNull();
    const lineEnd = 1000 + arrive.speech.durationMs;
    const tap = engine.step(sample(2, { count: 1 }), 1100, 12, 'en');
    expect(engine.performance.rule.scene).toBe('tap');
    expect(tap).toMatchObject({ speech: null, clearSpeech: false, nextChangeAtMs: 1100 + engine.performance.rule.durationMs });
    const afterGesture = engine.viewAt(tap.nextChangeAtMs);
    expect(afterGesture).toMatchObject({ clearSpeech: false, nextChangeAtMs: lineEnd });
    expect(engine.viewAt(lineEnd - 1).clearSpeech).toBe(false);
    expect(engine.viewAt(lineEnd)).toMatchObject({ clearSpeech: true, nextChangeAtMs: null });
  });

  it('leaving the ledge clears a line whose performance was already replaced', () => {
    const engine = speakThenSilence();
    expect(engine.step(sample(1), 1000, 12, 'en').speech).not.toBeNull();
    engine.step(sample(2, { count: 1 }), 1100, 12, 'en');
    expect(engine.step(sample(3, { perched: false }), 1200, 12, 'en').clearSpeech).toBe(true);
  });

  it('offers a break once per session of breakMs, again only after a short session', () => {
    const th = { ...TH, breakMs: 60000, breakResetMs: 30000, gestureGapMs: 0 };
    const profile = { ...BUILTIN_COMPANION_PROFILE, thresholds: th };
    const engine = new CompanionEngine(profile, () => 0.5);
    let seq = 1;
    let at = 1000;
    const tick = (fields) => engine.step(sample(seq++, { perched: false, ...fields }), (at += 100), 12, 'en');
    tick({ count: 1 });
    for (let i = 0; i < 700; i += 1) tick({ count: 1 });
    expect(engine.performed.has('break')).toBe(false);
    for (let i = 0; i < 40; i += 1) tick({ idleMs: 2000 + i * 100 });
    expect(engine.performed.has('break')).toBe(true);
  });
});

describe('SampleReceiver', () => {
  const env = (seq, observedAtMs) => ({ sample: sample(seq), observedAtMs });

  it('steps fresh envelopes at monotonic now − age and skips stale ones (−50..+500 ms)', () => {
    const r = new SampleReceiver();
    expect(r.receive(env(1, 10_000 - 200), 10_000, 500)).toMatchObject({ kind: 'step', at: 300 });
    expect(r.receive(env(2, 10_000 + 40), 10_000, 500)).toMatchObject({ kind: 'step', at: 500 });
    expect(r.receive(env(3, 10_000 - 600), 10_000, 500)).toMatchObject({ kind: 'skip', interrupt: true });
    expect(r.receive(env(4, 10_000 + 60), 10_000, 500)).toMatchObject({ kind: 'skip', interrupt: false });
    expect(r.receive(env(5, 10_000 - 500), 10_000, 500).kind).toBe('step');
    expect(r.receive(env(5, 10_000), 10_000, 500).kind).toBe('ignore');
    expect(r.receive({ observedAtMs: 10_000 }, 10_000, 500).kind).toBe('ignore');
    expect(r.receive({ sample: { seq: 1.5 }, observedAtMs: 10_000 }, 10_000, 500).kind).toBe('ignore');
  });

  it('skips samples observed before an interrupt, until the wall clock jumps', () => {
    const r = new SampleReceiver();
    r.receive(env(1, 10_000), 10_000, 1000);
    r.interruptAt(10_100);
    expect(r.receive(env(2, 10_050), 10_100, 1100).kind).toBe('skip');
    const jumped = r.receive(env(3, 10_050 + 5000), 10_100 + 5000, 1200);
    expect(jumped).toMatchObject({ kind: 'step', clockJump: true });
  });

  it('shares the freshness rule', () => {
    expect([isFresh(1000, 1500), isFresh(1000, 1501), isFresh(1050, 1000), isFresh(1051, 1000)]).toEqual([true, false, true, false]);
  });
});

describe('VoiceDirector', () => {
  const rule = { id: 'r', scene: 'idle', emotion: 'calm', priority: 10, speakChance: 1, cooldownMs: 0 };
  const line = (id, text, extra = {}) => ({ id, scenes: ['idle'], emotions: ['calm'], length: 'short', text: { en: text, 'zh-CN': text }, weight: 1, cooldownMs: 0, minQuietMs: 0, ...extra });
  const config = (lines, th = {}, voice = {}) => ({
    thresholds: { ...TH, maxSpeechPerMinute: 2, speechGapMs: 1000, historySize: 1, ...th },
    persona: { ...BUILTIN_COMPANION_PROFILE.persona, voice: { ...BUILTIN_COMPANION_PROFILE.persona.voice, ...voice } },
    dialogue: lines,
  });
  const ctx = (now, cfg) => ({ now, config: cfg, locale: 'en', perched: false, quietMs: 0, idleMs: 60000 });

  it('refuses a third line within a minute and reports that it waits', () => {
    const cfg = config([line('a', 'One.'), line('b', 'Two.'), line('c', 'Three.')]);
    const v = new VoiceDirector();
    for (const now of [0, 10_000]) {
      const { pools } = v.pools([rule], ctx(now, cfg));
      expect(v.speak(rule, pools.get(rule), { now, config: cfg, locale: 'en', random: () => 0 })).not.toBeNull();
    }
    expect(v.pools([rule], ctx(20_000, cfg))).toMatchObject({ waiting: true });
    expect(v.pools([rule], ctx(20_000, cfg)).pools.size).toBe(0);
    expect(v.pools([rule], ctx(61_000, cfg)).pools.size).toBe(1);
  });

  it('never speaks lines over maxChars or with emoticons when they are off', () => {
    const cfg = config([line('long', 'x'.repeat(200)), line('emo', 'Hi :)'), line('pic', 'Hi ☕'), line('ok', 'Hi.')]);
    const { pools } = new VoiceDirector().pools([rule], ctx(0, cfg));
    expect(pools.get(rule).map((l) => l.id)).toEqual(['ok']);
  });

  it('holds back lines by quiet time, history and cooldowns', () => {
    const cfg = config([line('q', 'Quiet.', { minQuietMs: 120_000 }), line('c', 'Cool.', { cooldownMs: 300_000 })], { speechGapMs: 1000 });
    const v = new VoiceDirector();
    let { pools, waiting } = v.pools([rule], ctx(0, cfg));
    expect(pools.get(rule).map((l) => l.id)).toEqual(['c']);
    expect(waiting).toBe(true);
    v.speak(rule, pools.get(rule), { now: 0, config: cfg, locale: 'en', random: () => 0 });
    ({ pools, waiting } = v.pools([rule], ctx(30_000, cfg)));
    expect(pools.size).toBe(0);
    expect(waiting).toBe(true);
  });

  it('speaks by chance: 0.999 against 0.5 stays silent, speakChance 1 always speaks', () => {
    const cfg = config([line('a', 'One.')]);
    const half = { ...rule, speakChance: 0.5 };
    expect(new VoiceDirector().speak(half, cfg.dialogue, { now: 0, config: cfg, locale: 'en', random: () => 0.999 })).toBeNull();
    expect(new VoiceDirector().speak(rule, cfg.dialogue, { now: 0, config: cfg, locale: 'en', random: () => 0.999 }))
      .toMatchObject({ id: 'a', text: 'One.', durationMs: 2000 });
  });

  it('has no pools at all when speech is off', () => {
    const cfg = config([line('a', 'One.')], { maxSpeechPerMinute: 0 });
    expect(new VoiceDirector().pools([rule], ctx(0, cfg))).toMatchObject({ waiting: false });
  });
});
