// Decoded sprite sheets with a bound on how many stay in memory: pinned entries stay, ready
// entries are evicted least-recently-used beyond the limit, at most `maxLoads` decode at once,
// and a sheet that failed is not fetched again until the cache is cleared.

export class SheetCache {
  /**
   * @param {{limit:number, maxLoads:number, load:(key:string)=>Promise<any>, dispose?:(value:any)=>void,
   *          onReady?:(key:string)=>void}} options
   */
  constructor({ limit, maxLoads, load, dispose = () => {}, onReady = () => {} }) {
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
      return;
    }
    if (!this.pinned.has(key)) this.enqueue(key, false);
  }

  prewarm(key) {
    if (this.has(key)) return;
    this.enqueue(key, false);
  }

  /** The decoded sheet, or null while it loads (the load starts now, or first in line). */
  get(key) {
    if (this.pinned.has(key)) return this.pinned.get(key);
    if (this.ready.has(key)) {
      const value = this.ready.get(key);
      this.ready.delete(key);
      this.ready.set(key, value);
      return value;
    }
    if (this.failed.has(key) || this.loading.has(key)) return null;
    if (this.loading.size < this.maxLoads) {
      this.queue = this.queue.filter((k) => k !== key);
      this.start(key);
    } else {
      this.enqueue(key, true);
    }
    return null;
  }

  clear() {
    this.generation += 1;
    for (const value of this.pinned.values()) this.dispose(value);
    for (const value of this.ready.values()) this.dispose(value);
    this.pinned.clear();
    this.ready.clear();
    this.pinnedKeys.clear();
    this.loading.clear();
    this.queue = [];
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
    while (this.queue.length && this.loading.size < this.maxLoads - 1) this.start(this.queue.shift());
  }

  start(key) {
    const generation = this.generation;
    this.loading.add(key);
    Promise.resolve()
      .then(() => this.load(key))
      .then(
        (value) => {
          if (generation !== this.generation) {
            this.dispose(value);
            return;
          }
          this.loading.delete(key);
          this.store(key, value);
          this.onReady(key);
        },
        () => {
          if (generation !== this.generation) return;
          this.loading.delete(key);
          this.failed.add(key);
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
    while (this.ready.size > this.limit) {
      const [oldestKey, oldest] = this.ready.entries().next().value;
      this.ready.delete(oldestKey);
      this.dispose(oldest);
    }
  }
}
