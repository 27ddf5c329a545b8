// Decides which motion state shows: a base state reported by the native side, and at most one
// leased override (a pat, a finished prompt) that background states cannot trample while it lasts.
import { P0_AMBIENT, P2_EXPLICIT, priorityOf, rankOf } from './priorities.js';

const MERGE_WINDOW_MS = 90;
const MIN_LEASE_MS = 16;

export class MotionArbiter {
  constructor() {
    this.base = 'idle';
    this.lease = null;
    this.nextToken = 2;
  }

  expire(now) {
    if (this.lease && now >= this.lease.expiresAtMs) this.lease = null;
  }

  current() {
    return this.lease ? this.lease.state : this.base;
  }

  hasActiveLease(now) {
    if (now !== undefined) this.expire(now);
    return this.lease !== null;
  }

  setBaseState(state, now) {
    this.expire(now);
    this.base = state;
    if (this.lease && (state === 'peeking' || priorityOf(state) > this.lease.priority)) this.lease = null;
    return this.current();
  }

  requestOverride(state, durationMs, now) {
    this.expire(now);
    const refused = (effectiveState, impulseBounce) => ({
      accepted: false, restartClip: false, effectiveState, token: null, impulseBounce,
    });
    if (this.base === 'peeking' && state !== 'lifted' && state !== 'peeking') return refused('peeking', 0.018);
    const priority = priorityOf(state);
    const rank = rankOf(state);
    const lease = this.lease;
    if (lease && priority < lease.priority) return refused(lease.state, 0);
    const ms = Math.max(MIN_LEASE_MS, Number.isFinite(durationMs) ? durationMs : 0);
    const token = this.nextToken++;
    if (lease && priority === lease.priority && rank <= lease.rank && now - lease.startedAtMs < MERGE_WINDOW_MS) {
      lease.token = token;
      lease.expiresAtMs = Math.max(lease.expiresAtMs, now + ms);
      return { accepted: true, restartClip: false, effectiveState: lease.state, token, impulseBounce: 0.018 };
    }
    this.lease = { state, priority, rank, startedAtMs: now, expiresAtMs: now + ms, token };
    return {
      accepted: true, restartClip: true, effectiveState: state, token,
      impulseBounce: priority >= P2_EXPLICIT ? 0.02 : 0.014,
    };
  }

  completeToken(token, now) {
    this.expire(now);
    if (this.lease && this.lease.token === token) this.lease = null;
    return this.current();
  }

  cancelBelowOrEqual(priority, now) {
    this.expire(now);
    if (this.lease && this.lease.priority <= priority) this.lease = null;
    return this.current();
  }

  clearAll() {
    this.lease = null;
    return this.base;
  }
}

export { P0_AMBIENT };
