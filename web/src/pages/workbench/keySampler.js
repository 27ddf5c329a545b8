// Counts the keys, pointer moves and copies of the workbench's own document between samples, in
// place of the native activity sensor.

export const MAX_KEYS_PER_SAMPLE = 12;
// A key this close before a composition start was the composition's first key, not a key of its own.
const COMPOSITION_TAKE_BACK_MS = 32;
// After a longer gap between samples the keys are dropped and idle time starts anew.
const STALE_SAMPLE_MS = 2000;

/** The integer nearest to the value, a half going up. */
export const nearest = (value) => Math.floor(value + 0.5);
const isSideModifier = (event) => event.location === 1 || event.location === 2;

export class WorkbenchKeySampler {
  constructor(now) {
    this.count = 0;
    this.pointerActive = false;
    this.compositionCandidateUntil = -Infinity;
    this.lastFlush = now;
    this.activeAt = now;
    this.seq = 0;
  }

  key(event, now) {
    this.compositionCandidateUntil = -Infinity;
    if (event.repeat || event.isComposing || event.metaKey || event.altKey || event.ctrlKey) return;
    if (event.shiftKey && isSideModifier(event)) return;
    if (this.count >= MAX_KEYS_PER_SAMPLE) return;
    this.count += 1;
    this.compositionCandidateUntil = now + COMPOSITION_TAKE_BACK_MS;
  }

  startComposition(now) {
    if (now <= this.compositionCandidateUntil && this.count > 0) this.count -= 1;
    this.compositionCandidateUntil = -Infinity;
  }

  /** A whole composed text counts as one key. */
  committedComposition() {
    this.count = Math.min(MAX_KEYS_PER_SAMPLE, this.count + 1);
  }

  pointer() {
    this.pointerActive = true;
  }

  reset(now) {
    this.lastFlush = now;
    this.activeAt = now;
    this.count = 0;
    this.pointerActive = false;
    this.compositionCandidateUntil = -Infinity;
  }

  flush(now, perched) {
    const elapsedMs = Math.max(1, nearest(now - this.lastFlush));
    if (elapsedMs > STALE_SAMPLE_MS) this.reset(now);
    if (this.count > 0 || this.pointerActive) this.activeAt = now;
    this.seq += 1;
    const sample = {
      seq: this.seq,
      count: this.count,
      elapsedMs,
      idleMs: nearest(now - this.activeAt),
      perched: perched === true,
      targetChanged: false,
      enabled: true,
    };
    this.count = 0;
    this.pointerActive = false;
    this.lastFlush = now;
    this.compositionCandidateUntil = -Infinity;
    return sample;
  }
}
