import { describe, expect, it } from 'vitest';
import { MotionArbiter } from './MotionArbiter.js';
import { P0_AMBIENT, P1_ACTIVE, P2_EXPLICIT, P3_DRAG, priorityOf, rankOf } from './priorities.js';
import { planTransition } from './planTransition.js';
import { CLIP_NAMES, MAIN_CLIP, clipFrames } from './clips.js';

describe('motion priorities', () => {
  it.each([
    ['lifted', P3_DRAG, 0], ['magic_cast', P2_EXPLICIT, 50], ['pat', P2_EXPLICIT, 15], ['waiting_perk', P2_EXPLICIT, 10],
    ['typing', P1_ACTIVE, 0], ['peeking', P1_ACTIVE, 0], ['walking', P0_AMBIENT, 0], ['something_else', P0_AMBIENT, 0],
  ])('%s has priority %i and rank %i', (state, priority, rank) => {
    expect(priorityOf(state)).toBe(priority);
    expect(rankOf(state)).toBe(rank);
  });

  it('knows 58 clips with the catalogue frame counts', () => {
    expect(CLIP_NAMES).toHaveLength(58);
    expect(clipFrames('sip_cocoa_single')).toBe(36);
    for (const clip of Object.values(MAIN_CLIP)) expect(CLIP_NAMES).toContain(clip);
  });
});

describe('MotionArbiter', () => {
  it('leases an override, refuses lesser priorities while it lasts, and lets it expire', () => {
    const a = new MotionArbiter();
    const pat = a.requestOverride('pat', 950, 1000);
    expect(pat).toMatchObject({ accepted: true, restartClip: true, effectiveState: 'pat', impulseBounce: 0.02 });
    expect(pat.token).toBe(2);
    expect(a.setBaseState('typing', 1100)).toBe('pat'); // typing never replaces an explicit reaction
    expect(a.requestOverride('wave_hello', 1000, 1200)).toMatchObject({ accepted: false, effectiveState: 'pat', impulseBounce: 0 });
    expect(a.current()).toBe('pat');
    expect(a.hasActiveLease(1950)).toBe(false);
    expect(a.current()).toBe('typing');
  });

  it('merges a same-priority request within 90 ms instead of restarting, and replaces it later', () => {
    const a = new MotionArbiter();
    const cast = a.requestOverride('magic_cast', 1000, 0);
    const early = a.requestOverride('happy', 3000, 60);
    expect(early).toMatchObject({ accepted: true, restartClip: false, effectiveState: 'magic_cast', impulseBounce: 0.018 });
    expect(early.token).not.toBe(cast.token);
    expect(a.lease.expiresAtMs).toBe(3060);
    const late = a.requestOverride('happy', 3000, 200);
    expect(late).toMatchObject({ restartClip: true, effectiveState: 'happy' });
  });

  it('a higher rank within 90 ms is a new lease, not a merge', () => {
    const a = new MotionArbiter();
    a.requestOverride('pat', 950, 0);
    expect(a.requestOverride('combo_cheer', 1450, 30)).toMatchObject({ restartClip: true, effectiveState: 'combo_cheer' });
  });

  it('while perched only a drag gets through; a drag base drops the lease', () => {
    const a = new MotionArbiter();
    a.setBaseState('peeking', 0);
    expect(a.requestOverride('pat', 900, 10)).toMatchObject({ accepted: false, effectiveState: 'peeking', impulseBounce: 0.018 });
    expect(a.requestOverride('lifted', 900, 10).accepted).toBe(true);
    const b = new MotionArbiter();
    b.requestOverride('thinking', 5000, 30);
    expect(b.setBaseState('lifted', 40)).toBe('lifted');
    expect(b.hasActiveLease(40)).toBe(false);
  });

  it('completes only its own token, and cancels ambient leases without touching explicit ones', () => {
    const a = new MotionArbiter();
    const wave = a.requestOverride('wave_hello', 1850, 0);
    expect(a.completeToken(wave.token + 1, 10)).toBe('wave_hello');
    expect(a.cancelBelowOrEqual(P0_AMBIENT, 20)).toBe('idle');
    a.requestOverride('happy', 2000, 30);
    expect(a.cancelBelowOrEqual(P0_AMBIENT, 40)).toBe('happy');
    expect(a.clearAll()).toBe('idle');
  });

  it('gives a lease at least 16 ms', () => {
    const a = new MotionArbiter();
    a.requestOverride('pat', 0, 100);
    expect(a.lease.expiresAtMs).toBe(116);
  });
});

describe('planTransition', () => {
  const clips = (plan) => plan.queue.map((s) => `${s.clip}@${s.speed}`);

  it('plays typing_to_peeking at 1.2 without finishing typing first', () => {
    const plan = planTransition('typing', 'peeking');
    expect(clips(plan)).toEqual(['typing_to_peeking@1.2', 'peeking_loop@1']);
    expect(plan).toMatchObject({ preempt: true, bounce: 0.014 });
  });

  it('a pat while dancing preempts: pat_single at once, then idle', () => {
    const plan = planTransition('dancing', 'pat');
    expect(clips(plan)).toEqual(['pat_single@1', 'idle_loop@1']);
    expect(plan).toMatchObject({ preempt: true, bounce: 0.02 });
  });

  it.each([
    ['idle', 'typing', ['typing_start@1.35', 'typing_loop@1'], true, 0.015],
    ['typing', 'idle', ['typing_end@1', 'idle_loop@1'], false, 0.01],
    ['idle', 'peeking', ['peeking_start@1.12', 'peeking_loop@1'], true, 0.015],
    ['typing', 'sleepy', ['typing_end@1', 'sleepy_start@1', 'sleepy_loop@1'], false, 0.01],
    ['lifted', 'idle', ['land_bounce@1', 'idle_loop@1'], false, 0.01],
    ['idle', 'lifted', ['lifted_start@1', 'lifted_loop@1'], true, 0.024],
    ['magic_cast', 'happy', ['magic_cast_to_happy@1', 'happy_loop@1'], true, 0.02],
    ['happy', 'magic_cast', ['magic_cast_start@1', 'magic_cast_loop@1'], true, 0.02],
    ['thinking', 'pat', ['thinking_end@1', 'pat_single@1', 'idle_loop@1'], false, 0.02],
  ])('%s → %s', (from, to, queue, preempt, bounce) => {
    const plan = planTransition(from, to);
    expect(clips(plan)).toEqual(queue);
    expect(plan.preempt).toBe(preempt);
    expect(plan.bounce).toBe(bounce);
  });

  it('plans nothing for the same state', () => {
    expect(planTransition('idle', 'idle')).toBeNull();
  });
});
