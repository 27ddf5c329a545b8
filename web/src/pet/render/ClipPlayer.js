// Steps the character's clips: the queue a state change planned, frame positions at each clip's
// own rate, the perched paw animation that follows key strikes, and the rewinds that let perched
// loops hand over to the next clip without a jump. Pure: time comes in, nothing is drawn here.
import { clipFps, clipFrames, clipLoops, isPerchedLoop, mainClipOf } from '../motion/clips.js';
import { planTransition } from '../motion/planTransition.js';

const PERCHED_CYCLE = 32;
const REWIND_FPS = 200;
const STRIKE_WINDOW_MS = 900;
const PAW_GAP_MS = 45;
const BOTH_HANDS_MS = 34;

const PERCHED_PAWS = Object.freeze({
  both: { start: 17, end: 22.85, sparkX: 94 },
  left: { start: 1, end: 7.85, sparkX: 80.5 },
  right: { start: 9, end: 15.85, sparkX: 107.5 },
});
const TYPING_PAWS = Object.freeze({ left: { start: 0, end: 3.95 }, right: { start: 8, end: 11.95 } });

export class ClipPlayer {
  constructor(state = 'idle') {
    this.shownState = state;
    this.clip = mainClipOf(state);
    this.frame = 0;
    this.speed = 1;
    this.queue = [];
    this.rewinding = false;
    this.pawTarget = null;
    this.pendingTypingHand = null;
    this.lastPerchedStrike = null; // {hand, at}
    this.lastPawJumpAt = -Infinity;
    this.perchedStrikeSeen = false;
    this.seenSeq = new Set();
    this.clipSerial = 0;
  }

  startClip(clip, speed = 1, frame = 0) {
    this.clip = clip;
    this.speed = speed;
    this.frame = frame;
    this.clipSerial += 1;
    this.pawTarget = null;
    if (clip === 'typing_loop' && this.pendingTypingHand) {
      const range = TYPING_PAWS[this.pendingTypingHand];
      this.pendingTypingHand = null;
      if (range) {
        this.frame = range.start;
        this.pawTarget = range.end;
      }
    }
  }

  /** The shown state changes from `from` to `to`; returns the bounce the plan asks for (0 for none). */
  changeState(from, to) {
    const plan = planTransition(from, to);
    this.shownState = to;
    if (!plan) return 0;
    if (from === 'peeking') {
      this.lastPerchedStrike = null;
      this.perchedStrikeSeen = false;
    }
    if (to === 'peeking') this.pendingTypingHand = null;
    if (isPerchedLoop(this.clip) && to === 'peeking') {
      this.queue = [];
      this.rewinding = false;
      return 0;
    }
    if (this.clip === 'peeking_end' && to === 'peeking') {
      const frame = Math.max(1.2, (1 - Math.min(1, this.frame / 6)) * 6.5);
      this.startClip('peeking_start', 1.18, frame);
      this.queue = [{ clip: 'peeking_loop', speed: 1 }];
      return 0;
    }
    if (isPerchedLoop(this.clip) && from === 'peeking' && !plan.preempt) {
      this.queue = plan.queue;
      this.rewinding = true;
      return 0;
    }
    const [first, ...rest] = plan.queue;
    this.rewinding = false;
    this.startClip(first.clip, first.speed);
    this.queue = rest;
    return plan.bounce;
  }

  /** Restarts the main clip of the shown state (an accepted override that restarts its clip). */
  restart(state) {
    this.shownState = state;
    this.queue = [];
    this.rewinding = false;
    this.startClip(mainClipOf(state));
  }

  /** Non-interactive mode: the clip is simply given. */
  show(clip, speed = 1) {
    this.queue = [];
    this.rewinding = false;
    this.startClip(clip, speed);
  }

  /**
   * A key strike; returns what to show for it: {spark: {x, y, perched}} and an impulse, or null
   * when ignored. `perched` tells whether the pet sits on a rim.
   */
  keyStrike(strike, now, { magicCasting = false } = {}) {
    if (magicCasting || !strike) return null;
    if (this.seenSeq.has(strike.seq)) return null;
    this.seenSeq.add(strike.seq);
    if (this.seenSeq.size > 64) this.seenSeq.delete(this.seenSeq.values().next().value);
    const perched = strike.state === 'peeking' || isPerchedLoop(this.clip) || this.clip.startsWith('peeking_');
    let hand = strike.hand === 'right' ? 'right' : strike.hand === 'both' ? 'both' : 'left';
    if (perched) {
      const last = this.lastPerchedStrike;
      if (last && now - last.at < BOTH_HANDS_MS) hand = 'both';
      else if (last && hand !== 'both' && last.hand === hand) hand = hand === 'left' ? 'right' : 'left';
      this.lastPerchedStrike = { hand, at: now };
      this.perchedStrikeSeen = true;
      const paw = hand === 'both' || (Number.isInteger(strike.seq) && strike.seq % 9 === 0)
        ? PERCHED_PAWS.both : PERCHED_PAWS[hand];
      if (isPerchedLoop(this.clip) && now - this.lastPawJumpAt >= PAW_GAP_MS && !this.rewinding && this.queue.length === 0) {
        this.lastPawJumpAt = now;
        this.clip = 'peeking_loop';
        this.frame = paw.start;
        this.pawTarget = paw.end;
        return { hand, perched: true, spark: { x: paw.sparkX, y: 169 }, jumped: true };
      }
      return { hand, perched: true, spark: null, jumped: false };
    }
    const side = hand === 'right' ? 'right' : 'left';
    if (this.clip === 'typing_loop') {
      const range = TYPING_PAWS[side];
      this.frame = range.start;
      this.pawTarget = range.end;
    } else {
      this.pendingTypingHand = side;
    }
    return { hand: side, perched: false, impulse: 0.014, spark: { x: side === 'right' ? 106 : 79, y: 150 } };
  }

  /**
   * Advances by dt seconds. ctx: {now, degraded, reducedMotion, magicCasting, holding, wallPose, interactive}.
   * Returns true when the shown state fell back to idle because a one-shot ended.
   */
  step(dt, ctx) {
    if (ctx.holding) return false;
    if (ctx.reducedMotion) {
      this.frame = 0;
      return this.advanceQueueIfDone(true);
    }
    if (isPerchedLoop(this.clip)) return this.stepPerched(dt, ctx);
    if (this.clip === 'typing_loop') {
      if (this.pawTarget !== null) {
        this.frame = Math.min(this.pawTarget, this.frame + 28 * dt);
        if (this.frame >= this.pawTarget) this.pawTarget = null;
        return false;
      }
      if (this.queue.length) return this.advance(dt);
      this.frame = this.frame < 4 || this.frame >= 8 ? 4 : this.frame + 9.5 * dt;
      if (this.frame >= 8) this.frame = 4 + (this.frame - 8);
      return false;
    }
    return this.advance(dt);
  }

  advance(dt) {
    this.frame += clipFps(this.clip) * this.speed * dt;
    return this.advanceQueueIfDone(false);
  }

  advanceQueueIfDone(force) {
    const frames = clipFrames(this.clip);
    if (!force && this.frame < frames) return false;
    if (force && !this.queue.length) return false;
    if (clipLoops(this.clip) && !this.queue.length) {
      this.frame %= frames;
      return false;
    }
    if (this.queue.length) {
      const next = this.queue.shift();
      this.startClip(next.clip, next.speed);
      return false;
    }
    this.startClip('idle_loop');
    const changed = this.shownState !== 'idle';
    this.shownState = 'idle';
    return changed;
  }

  rewind(dt, degraded) {
    if (degraded) {
      this.frame = 0;
      return true;
    }
    const towardsEnd = this.frame > PERCHED_CYCLE / 2;
    const moved = REWIND_FPS * dt;
    if (towardsEnd) {
      this.frame += moved;
      if (this.frame >= PERCHED_CYCLE) this.frame = 0;
    } else {
      this.frame -= moved;
      if (this.frame <= 0) this.frame = 0;
    }
    return this.frame === 0;
  }

  stepPerched(dt, ctx) {
    if (this.queue.length) {
      if (this.rewind(dt, ctx.degraded)) {
        this.rewinding = false;
        const next = this.queue.shift();
        this.startClip(next.clip, next.speed);
      }
      return false;
    }
    if (ctx.magicCasting) {
      if (this.clip !== 'peeking_magic_loop') {
        if (this.rewind(dt, ctx.degraded)) this.clip = 'peeking_magic_loop';
        return false;
      }
      this.frame = (this.frame + 18 * dt) % PERCHED_CYCLE;
      return false;
    }
    if (this.clip === 'peeking_magic_loop') {
      if (this.rewind(dt, ctx.degraded)) this.clip = 'peeking_loop';
      return false;
    }
    const recent = this.lastPerchedStrike && ctx.interactive && ctx.now - this.lastPerchedStrike.at < STRIKE_WINDOW_MS;
    if (recent) {
      this.clip = 'peeking_loop';
      if (this.pawTarget !== null) {
        this.frame = Math.min(this.pawTarget, this.frame + 32 * dt);
        if (this.frame >= this.pawTarget) {
          this.pawTarget = null;
          this.frame = 23;
        }
      } else {
        this.frame = this.frame < 23 ? 23 : this.frame + 10.5 * dt;
        if (this.frame >= 31.95) this.frame = 23 + (this.frame - 31.95);
      }
      return false;
    }
    this.pawTarget = null;
    let wanted = ctx.wallPose?.clip ?? 'peeking_loop';
    let speed = ctx.wallPose?.speed ?? 1;
    if (this.perchedStrikeSeen && ctx.interactive && wanted !== 'peeking_rest_loop') {
      wanted = 'peeking_listen_loop';
      speed = 1.05;
    }
    if (!isPerchedLoop(wanted)) wanted = 'peeking_loop';
    this.clip = wanted;
    this.speed = speed;
    this.frame = (this.frame + 8 * speed * dt) % PERCHED_CYCLE;
    return false;
  }

  /** The frame index to draw from a sheet of `count` frames (0 with reduced motion). */
  frameIndex(count) {
    const n = Math.max(1, count);
    return ((Math.floor(this.frame) % n) + n) % n;
  }

  /** Seconds until the drawn frame index can change on its own, Infinity when it cannot. */
  secondsToNextFrame() {
    if (this.rewinding || this.queue.length && isPerchedLoop(this.clip)) return 1 / REWIND_FPS;
    const rate = isPerchedLoop(this.clip) ? 8 * this.speed : clipFps(this.clip) * this.speed;
    if (!(rate > 0)) return Infinity;
    const next = Math.floor(this.frame) + 1;
    return Math.max(0.001, (next - this.frame) / rate);
  }
}
