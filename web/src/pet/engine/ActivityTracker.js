// Turns the native activity samples into typing measures: runs of keys, the key rate over the last
// second, quiet time, the desktop session length, and whether the stream broke off.
const BIN_MS = 100;
const BINS = 10;
const MAX_KEYS = 64;
const MAX_RUN = 65535;
const MAX_ELAPSED_MS = 2000;
const GAP_MS = 30000;

const isCount = (v) => Number.isSafeInteger(v) && v >= 0;
const isSpan = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;

export function validSample(sample, at) {
  return Boolean(sample) && isCount(sample.seq) && isCount(sample.count) && isSpan(sample.elapsedMs)
    && isSpan(sample.idleMs) && typeof sample.perched === 'boolean' && typeof sample.targetChanged === 'boolean'
    && typeof sample.enabled === 'boolean' && isSpan(at);
}

export class ActivityTracker {
  constructor(thresholds) {
    this.thresholds = thresholds;
    this.lastSeq = -1;
    this.previousAt = null;
    this.fullReset(0);
  }

  keyboardReset(at) {
    this.bins = Array.from({ length: BINS }, () => ({ tick: -1, count: 0 }));
    this.quietSince = at;
    this.lastKeyAt = null;
    this.runStartedAt = 0;
    this.runCount = 0;
  }

  fullReset(at) {
    this.keyboardReset(at);
    this.previousPerch = null;
    this.lastDesktopActivity = null;
    this.sessionStartedAt = null;
  }

  /** The tracked sample, or null when the sample is rejected. */
  track(sample, at) {
    if (!validSample(sample, at) || sample.seq <= this.lastSeq) return null;
    if (this.previousAt !== null && at < this.previousAt) return null;
    const th = this.thresholds;
    const previousAt = this.previousAt;
    const discontinuity = sample.elapsedMs > MAX_ELAPSED_MS || (previousAt !== null && at - previousAt >= GAP_MS);
    this.lastSeq = sample.seq;
    this.previousAt = at;
    const enabled = sample.enabled;
    if (discontinuity || !enabled) this.fullReset(at);
    if (sample.perched !== this.previousPerch || sample.targetChanged) this.keyboardReset(at);
    this.previousPerch = enabled ? sample.perched : null;

    const count = enabled && !discontinuity ? Math.min(sample.count, MAX_KEYS) : 0;
    const idleMs = !enabled ? 0 : count > 0 ? Math.min(sample.idleMs, sample.elapsedMs) : sample.idleMs;
    let newRun = false;
    if (count > 0) {
      const keyAt = Math.max(0, previousAt ?? 0, at - idleMs);
      newRun = this.lastKeyAt === null || keyAt - this.lastKeyAt > th.comboGapMs;
      if (newRun) {
        this.runCount = 0;
        this.runStartedAt = keyAt;
      }
      this.lastKeyAt = keyAt;
      this.quietSince = keyAt;
      this.runCount = Math.min(MAX_RUN, this.runCount + count);
      const tick = Math.floor(keyAt / BIN_MS);
      if (tick > Math.floor(at / BIN_MS) - BINS) {
        const bin = this.bins[tick % BINS];
        if (bin.tick !== tick) {
          bin.tick = tick;
          bin.count = 0;
        }
        bin.count = Math.min(MAX_KEYS, bin.count + count);
      }
    }
    const quietMs = Math.max(0, at - this.quietSince);
    const inCombo = this.lastKeyAt !== null && quietMs <= th.comboGapMs;
    const nowTick = Math.floor(at / BIN_MS);
    const rateHz = this.bins.reduce((sum, b) => (b.tick > nowTick - BINS && b.tick <= nowTick ? sum + b.count : sum), 0);
    const active = count > 0 || sample.idleMs <= sample.elapsedMs;
    const sessionMs = !enabled || discontinuity ? 0 : this.desktopSession(at, idleMs, active);
    return {
      ...sample, count, idleMs, rateHz, newRun, discontinuity, quietMs, sessionMs,
      streak: inCombo ? this.runCount : 0,
      sustainedMs: inCombo ? this.lastKeyAt - this.runStartedAt : 0,
    };
  }

  desktopSession(at, idle, active) {
    const th = this.thresholds;
    if (idle >= th.breakResetMs) {
      this.sessionStartedAt = null;
      this.lastDesktopActivity = null;
      return 0;
    }
    const latest = at - idle;
    if (this.sessionStartedAt === null) {
      if (active) {
        this.sessionStartedAt = latest;
        this.lastDesktopActivity = latest;
      }
      return 0;
    }
    if (latest - this.lastDesktopActivity >= th.breakResetMs) this.sessionStartedAt = latest;
    this.lastDesktopActivity = Math.max(this.lastDesktopActivity, latest);
    return Math.max(0, this.lastDesktopActivity - this.sessionStartedAt);
  }
}
