// Decoded sprite sheets with a bound on how many stay in memory: pinned entries stay, ready
// entries are evicted least-recently-used beyond the limit, at most `maxLoads` decode at once,
// and a sheet that failed is not fetched again until the cache is cleared. With a finite
// `releaseAfterMs`, ready entries unused that long are released too; the sheet `get` returned
// last never is: a scene may keep drawing it while the next one decodes. `byteLimit` bounds the
// decoded pixels as well: beyond it ready entries are evicted and prewarming stops. `holdQueued`
// keeps queued loads from starting, and loads under way from their last step (the loader awaits
// `turn()` before it), for a while: the pet shares its web process with the panel, and decodes
// done while the panel opens would hold the panel's first frames back.

const monotonicNow = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

export class SheetCache {
  /**
   * @param {{limit:number, maxLoads:number, load:(key:string)=>Promise<any>, dispose?:(value:any)=>void,
   *          onReady?:(key:string)=>void, releaseAfterMs?:number, now?:()=>number,
   *          setTimer?:(fn:()=>void, ms:number)=>any, clearTimer?:(timer:any)=>void,
   *          byteLimit?:number, sizeOf?:(value:any)=>number}} options
   */
  constructor({
    limit, maxLoads, load, dispose = () => {}, onReady = () => {}, releaseAfterMs = Infinity,
    now = monotonicNow, setTimer = (fn, ms) => setTimeout(fn, ms), clearTimer = (t) => clearTimeout(t),
    byteLimit = Infinity, sizeOf = decodedBytes,
  }) {
    this.byteLimit = byteLimit;
    this.sizeOf = sizeOf;
    this.prewarmKeys = new Set();
    this.waiters = new Map(); // key -> callbacks for when it is decoded or failed
    this.limit = Math.max(0, limit);
    this.maxLoads = Math.max(2, maxLoads);
    this.load = load;
    this.dispose = dispose;
    this.onReady = onReady;
    this.pinnedKeys = new Set();
    this.pinned = new Map();
    this.ready = new Map(); // insertion order = recency, oldest first
    this.loading = new Set();
    this.queue = [];
    this.failed = new Set();
    this.generation = 0;
    this.releaseAfterMs = releaseAfterMs;
    this.now = now;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.lastUsed = new Map(); // ready key -> when get() last returned it
    this.lastServed = null;
    this.timer = null;
    this.heldUntil = -Infinity;
    this.holdTimer = null;
    this.needed = new Set(); // asked for by get: a hold does not keep them waiting
    this.turnWaiters = []; // {key, resolve}: loads under way waiting out a hold
  }

  /**
   * For `ms` from now queued loads do not start and loads under way wait before their last step;
   * a sheet asked for by `get` goes on at once.
   */
  holdQueued(ms) {
    if (!(ms > 0)) return;
    this.heldUntil = Math.max(this.heldUntil, this.now() + ms);
    if (this.holdTimer !== null) this.clearTimer(this.holdTimer);
    this.holdTimer = this.setTimer(() => {
      this.holdTimer = null;
      this.heldUntil = -Infinity;
      this.letGo(() => true);
      this.pump();
    }, Math.max(0, this.heldUntil - this.now()));
  }

  held() {
    return this.now() < this.heldUntil;
  }

  /** What a load under way awaits before its last step: at once, unless a hold is on and the sheet is not needed now. */
  turn(key) {
    if (!this.held() || this.needed.has(key)) return Promise.resolve();
    return new Promise((resolve) => this.turnWaiters.push({ key, resolve }));
  }

  letGo(which) {
    const waiting = this.turnWaiters;
    this.turnWaiters = [];
    for (const waiter of waiting) {
      if (which(waiter.key)) waiter.resolve();
      else this.turnWaiters.push(waiter);
    }
  }

  need(key) {
    this.needed.add(key);
    this.letGo((k) => k === key);
  }

  has(key) {
    return this.pinned.has(key) || this.ready.has(key);
  }

  hasFailed(key) {
    return this.failed.has(key);
  }

  get size() {
    return this.pinned.size + this.ready.size;
  }

  pin(key) {
    this.pinnedKeys.add(key);
    if (this.ready.has(key)) {
      this.pinned.set(key, this.ready.get(key));
      this.ready.delete(key);
      this.lastUsed.delete(key);
      return;
    }
    if (!this.pinned.has(key)) this.enqueue(key, false);
  }

  /** Calls `fn` once `key` is decoded or has failed (at once when it already is). */
  whenSettled(key, fn) {
    if (this.has(key) || this.failed.has(key)) {
      fn();
      return;
    }
    this.waiters.set(key, [...(this.waiters.get(key) ?? []), fn]);
  }

  settle(key) {
    const waiting = this.waiters.get(key) ?? [];
    this.waiters.delete(key);
    for (const fn of waiting) fn();
  }

  prewarm(key) {
    if (this.has(key) || this.overBudget()) return;
    this.prewarmKeys.add(key);
    this.enqueue(key, false);
  }

  /** Decoded bytes held, pinned and ready. */
  bytes() {
    let total = 0;
    for (const value of this.pinned.values()) total += this.sizeOf(value);
    for (const value of this.ready.values()) total += this.sizeOf(value);
    return total;
  }

  overBudget() {
    return Number.isFinite(this.byteLimit) && this.bytes() >= this.byteLimit;
  }

  /** The decoded sheet, or null while it loads (the load starts now, or first in line). */
  get(key) {
    if (this.pinned.has(key)) {
      this.served(key);
      return this.pinned.get(key);
    }
    if (this.ready.has(key)) {
      const value = this.ready.get(key);
      this.ready.delete(key);
      this.ready.set(key, value);
      this.lastUsed.set(key, this.now());
      this.served(key);
      return value;
    }
    if (this.failed.has(key)) return null;
    this.need(key); // needed now, whatever a hold
    if (this.loading.has(key)) return null;
    this.prewarmKeys.delete(key); // and whatever the budget
    if (this.loading.size < this.maxLoads) {
      this.queue = this.queue.filter((k) => k !== key);
      this.start(key);
    } else {
      this.enqueue(key, true);
    }
    return null;
  }

  served(key) {
    if (this.lastServed === key) return;
    this.lastServed = key;
    this.armTimer(); // the sheet served before may be releasable now
  }

  clear() {
    this.generation += 1;
    for (const value of this.pinned.values()) this.dispose(value);
    for (const value of this.ready.values()) this.dispose(value);
    this.pinned.clear();
    this.ready.clear();
    this.lastUsed.clear();
    this.lastServed = null;
    this.stopTimer();
    if (this.holdTimer !== null) this.clearTimer(this.holdTimer);
    this.holdTimer = null;
    this.heldUntil = -Infinity;
    this.needed.clear();
    this.letGo(() => true); // loads of the cleared generation end and are disposed
    this.pinnedKeys.clear();
    this.loading.clear();
    this.queue = [];
    this.prewarmKeys.clear();
    this.waiters.clear();
    this.failed.clear();
  }

  enqueue(key, front) {
    if (this.failed.has(key) || this.loading.has(key) || this.has(key)) return;
    this.queue = this.queue.filter((k) => k !== key);
    if (front) this.queue.unshift(key);
    else this.queue.push(key);
    this.pump();
  }

  // Queued work keeps one load slot free for a sheet that is needed on screen right now.
  pump() {
    while (this.queue.length && this.loading.size < this.maxLoads - 1) {
      if (this.held() && !this.needed.has(this.queue[0])) return;
      const key = this.queue.shift();
      if (this.prewarmKeys.delete(key) && this.overBudget()) continue; // it would only push out another
      this.start(key);
    }
  }

  start(key) {
    const generation = this.generation;
    this.loading.add(key);
    Promise.resolve()
      .then(() => this.load(key, { turn: () => this.turn(key) }))
      .then(
        (value) => {
          if (generation !== this.generation) {
            this.dispose(value);
            return;
          }
          this.loading.delete(key);
          this.needed.delete(key);
          this.store(key, value);
          this.settle(key);
          this.onReady(key);
        },
        () => {
          if (generation !== this.generation) return;
          this.loading.delete(key);
          this.needed.delete(key);
          this.failed.add(key);
          this.settle(key);
          this.onReady(key);
        },
      )
      .finally(() => {
        if (generation === this.generation) this.pump();
      });
  }

  store(key, value) {
    if (this.pinnedKeys.has(key)) {
      this.pinned.set(key, value);
      return;
    }
    this.ready.set(key, value);
    this.lastUsed.set(key, this.now());
    const byteBudget = Number.isFinite(this.byteLimit);
    let bytes = byteBudget ? this.bytes() : 0;
    for (const oldest of [...this.ready.keys()]) {
      if (this.ready.size <= this.limit && bytes <= this.byteLimit) break;
      if (oldest === this.lastServed || oldest === key) continue;
      if (byteBudget) bytes -= this.sizeOf(this.ready.get(oldest));
      this.release(oldest);
    }
    this.armTimer();
  }

  release(key) {
    const value = this.ready.get(key);
    this.ready.delete(key);
    this.lastUsed.delete(key);
    this.dispose(value);
  }

  // One timer at a time, due when the least recently used ready sheet falls idle; none while
  // nothing is releasable, so an idle page is not woken for it.
  armTimer() {
    if (this.timer !== null || !Number.isFinite(this.releaseAfterMs)) return;
    let due = Infinity;
    for (const [key, at] of this.lastUsed) if (key !== this.lastServed) due = Math.min(due, at + this.releaseAfterMs);
    if (!Number.isFinite(due)) return;
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.releaseIdle();
    }, Math.max(0, due - this.now()));
  }

  stopTimer() {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
  }

  releaseIdle() {
    const now = this.now();
    for (const [key, at] of [...this.lastUsed]) {
      if (key !== this.lastServed && now - at >= this.releaseAfterMs) this.release(key);
    }
    this.armTimer();
  }
}

/** Pixels of a decoded sheet, four bytes each (0 when it has no size). */
export function decodedBytes(sheet) {
  const width = sheet?.width ?? sheet?.naturalWidth ?? 0;
  const height = sheet?.height ?? sheet?.naturalHeight ?? 0;
  return Number.isFinite(width * height) ? width * height * 4 : 0;
}
