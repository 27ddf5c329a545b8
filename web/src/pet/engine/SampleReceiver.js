// Admits native samples to the engine: in order, fresh (observed −50..+500 ms ago on the wall
// clock), not from before the last interrupt, and mapped onto the page's monotonic clock; a jump of
// the wall clock is noticed and lifts the interrupt barrier.
const FRESH_BEFORE_MS = 500;
const FRESH_AHEAD_MS = 50;
const CLOCK_JUMP_MS = 1000;

export class SampleReceiver {
  constructor() {
    this.seq = -1;
    this.barrier = -Infinity;
    this.stale = false;
    this.offset = null;
  }

  /**
   * Returns {kind: 'ignore'} | {kind: 'skip', interrupt} | {kind: 'step', sample, at, clockJump}.
   */
  receive(envelope, wallNow, monoNow) {
    const sample = envelope?.sample;
    if (!sample || typeof sample !== 'object' || !Number.isInteger(sample.seq) || sample.seq <= this.seq) {
      return { kind: 'ignore' };
    }
    this.seq = sample.seq;
    const offset = wallNow - monoNow;
    const clockJump = this.offset !== null && Math.abs(offset - this.offset) > CLOCK_JUMP_MS;
    this.offset = offset;
    if (clockJump) this.barrier = -Infinity;
    const observedAt = envelope.observedAtMs;
    const age = wallNow - observedAt;
    if (!Number.isFinite(observedAt) || age > FRESH_BEFORE_MS || age < -FRESH_AHEAD_MS || observedAt < this.barrier) {
      const interrupt = !this.stale;
      this.stale = true;
      return { kind: 'skip', interrupt, clockJump };
    }
    this.stale = false;
    return { kind: 'step', sample, at: Math.max(0, monoNow - Math.max(0, age)), clockJump };
  }

  interruptAt(wallNow) {
    this.barrier = wallNow;
  }
}

/** The freshness rule on its own, shared with the pet page's key strikes and activity ticks. */
export function isFresh(observedAtMs, wallNow) {
  const age = wallNow - observedAtMs;
  return Number.isFinite(age) && age >= -FRESH_AHEAD_MS && age <= FRESH_BEFORE_MS;
}
