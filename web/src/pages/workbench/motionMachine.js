// The workbench's local motion machine: what the character does on each activity sample while no
// played motion holds.
import { nearest } from './keySampler.js';

const REST_BEFORE_NEW_BURST_MS = 2500;
const DANCE_AFTER_TYPING_MS = 12000;
const DANCE_COOLDOWN_MS = 25000;
const PEEK_WITHOUT_KEYS_MS = 12000;
const SLEEPY_AFTER_IDLE_MS = 90000;

export function initialMotionTiming(now) {
  return { motion: 'idle', lockUntil: 0, lastKeyAt: 0, typingBurstStart: 0, danceCooldownUntil: 0, motionSince: now, hand: 'left', strikeSeq: 0 };
}

// The next motion when nothing holds; `cooldown` marks the end of a dance.
function nextMotion(t, sample, now, gap, wheel) {
  const keys = sample.count > 0;
  const held = now - t.motionSince;
  if (keys && (t.motion === 'dancing' || (now - t.typingBurstStart >= DANCE_AFTER_TYPING_MS && now >= t.danceCooldownUntil))) {
    return { next: 'dancing' };
  }
  if (keys) return { next: 'typing', strike: 'typing' };
  if (t.motion === 'typing' && gap >= 750 && held >= 800) return { next: 'cooldown' };
  if (t.motion === 'dancing' && gap >= 1000 && held >= 5000) return { next: 'cooldown', danceEnded: true };
  if ((t.motion === 'cooldown' && held >= 1450) || (t.motion === 'browsing' && held >= 5000)) return { next: 'idle' };
  if (t.motion === 'idle' && wheel && gap >= 2200 && held >= 1500) return { next: 'browsing' };
  if (t.motion === 'idle' && sample.idleMs >= SLEEPY_AFTER_IDLE_MS) return { next: 'sleepy' };
  if (t.motion === 'sleepy' && sample.idleMs < 1500) return { next: 'idle' };
  return { next: t.motion };
}

/**
 * One sample through the machine. Returns {timing, strike}: the new timing record (motion included)
 * and the key strike to show, or null.
 */
export function stepMotion(timing, sample, now, wheel) {
  const t = { ...timing };
  const gap = now - t.lastKeyAt;
  const keys = sample.count > 0;
  if (keys) {
    if (gap > REST_BEFORE_NEW_BURST_MS) t.typingBurstStart = now;
    t.lastKeyAt = now;
  }
  let next = t.motion;
  let strikeState = null;
  if (t.motion === 'peeking') {
    if (now - t.lastKeyAt >= PEEK_WITHOUT_KEYS_MS) next = 'idle';
    if (keys) strikeState = 'peeking';
  } else if (now >= t.lockUntil) {
    const step = nextMotion(t, sample, now, gap, wheel);
    next = step.next;
    strikeState = step.strike ?? null;
    if (step.danceEnded) t.danceCooldownUntil = now + DANCE_COOLDOWN_MS;
  }
  let strike = null;
  if (strikeState) {
    t.strikeSeq += 1;
    strike = { hand: t.hand, seq: t.strikeSeq, kpm: nearest((sample.count * 60000) / sample.elapsedMs), state: strikeState };
    t.hand = t.hand === 'left' ? 'right' : 'left';
  }
  if (next !== t.motion) {
    t.motionSince = now;
    t.motion = next;
  }
  return { timing: t, strike };
}

/** After a cancel: typing history forgotten, and back to idle unless a played motion still holds. */
export function cancelMotion(timing, now) {
  const t = { ...timing, lastKeyAt: 0, typingBurstStart: 0 };
  if ((now >= t.lockUntil || t.motion === 'peeking') && t.motion !== 'idle') {
    t.motion = 'idle';
    t.motionSince = now;
  }
  return t;
}
