import { describe, expect, it } from 'vitest';
import { ClipPlayer } from './ClipPlayer.js';

const ctx = (now, extra = {}) => ({ now, degraded: false, reducedMotion: false, magicCasting: false, holding: false, wallPose: null, interactive: true, ...extra });

function run(player, from, ms, stepMs = 16, extra = {}) {
  let t = from;
  while (t < from + ms) {
    t += stepMs;
    player.step(stepMs / 1000, ctx(t, extra));
  }
  return t;
}

describe('ClipPlayer frame stepping', () => {
  it('plays a queued plan clip by clip and lands a one-shot on idle', () => {
    const p = new ClipPlayer('dancing');
    p.changeState('dancing', 'pat');
    expect(p.clip).toBe('pat_single');
    run(p, 0, 700); // 14 frames at 22 fps
    expect(p.clip).toBe('idle_loop');
    expect(p.shownState).toBe('pat');
  });

  it('falls back to idle_loop, and says so, when a one-shot ends with nothing queued', () => {
    const p = new ClipPlayer('idle');
    p.restart('wave_hello');
    let fell = false;
    for (let t = 0; t < 2000; t += 16) fell = p.step(0.016, ctx(t)) || fell;
    expect(fell).toBe(true);
    expect(p.clip).toBe('idle_loop');
    expect(p.shownState).toBe('idle');
  });

  it('wraps loops, holds frames while a sheet is awaited, and pins frame 0 with reduced motion', () => {
    const p = new ClipPlayer('idle');
    run(p, 0, 2600); // 24 frames at 10 fps wrap once
    expect(p.clip).toBe('idle_loop');
    expect(p.frame).toBeLessThan(24);
    const frame = p.frame;
    p.step(0.1, ctx(3000, { holding: true }));
    expect(p.frame).toBe(frame);
    p.step(0.1, ctx(3100, { reducedMotion: true }));
    expect(p.frame).toBe(0);
  });

  it('returning to peeking during peeking_end re-enters instead of restarting', () => {
    const p = new ClipPlayer('peeking');
    p.clip = 'peeking_end';
    p.frame = 3;
    p.changeState('peeking', 'idle'); // exit queued behind a rewind on the loop is not this case
    p.clip = 'peeking_end';
    p.frame = 3;
    p.queue = [];
    p.changeState('idle', 'peeking');
    expect(p.clip).toBe('peeking_start');
    expect(p.speed).toBe(1.18);
    expect(p.frame).toBeCloseTo((1 - 3 / 6) * 6.5);
    expect(p.queue.map((s) => s.clip)).toEqual(['peeking_loop']);
  });

  it('a perched loop rewinds to frame 0 before handing over to the exit', () => {
    const p = new ClipPlayer('peeking');
    p.frame = 20;
    p.changeState('peeking', 'idle');
    expect(p.clip).toBe('peeking_loop');
    expect(p.queue.map((s) => s.clip)).toEqual(['peeking_end', 'idle_loop']);
    p.step(0.016, ctx(16));
    expect(p.frame).toBeGreaterThan(20); // nearer end of the cycle is 32
    run(p, 16, 100);
    expect(p.clip).toBe('peeking_end');
  });

  it('follows the wall pose clip on a perched loop and switches to the magic loop while casting', () => {
    const p = new ClipPlayer('peeking');
    p.step(0.1, ctx(100, { wallPose: { clip: 'peeking_rest_loop', speed: 0.78 } }));
    expect(p.clip).toBe('peeking_rest_loop');
    run(p, 100, 400, 16, { magicCasting: true });
    expect(p.clip).toBe('peeking_magic_loop');
    run(p, 500, 400, 16, { magicCasting: false });
    expect(p.clip).toBe('peeking_loop');
  });
});

describe('ClipPlayer key strikes', () => {
  it('alternates perched paws, limits paw jumps to one per 45 ms, and ignores repeated sequences', () => {
    const p = new ClipPlayer('peeking');
    const results = [];
    for (let i = 1; i <= 10; i += 1) {
      results.push(p.keyStrike({ hand: 'left', seq: i, state: 'peeking' }, i * 100));
      p.step(0.1, ctx(i * 100));
    }
    expect(results.map((r) => r.hand)).toEqual(['left', 'right', 'left', 'right', 'left', 'right', 'left', 'right', 'left', 'right']);
    expect(results.every((r) => r.jumped)).toBe(true);
    expect(p.keyStrike({ hand: 'left', seq: 10, state: 'peeking' }, 2000)).toBeNull();

    const q = new ClipPlayer('peeking');
    const fast = [0, 20, 40, 60].map((t, i) => q.keyStrike({ hand: i % 2 ? 'right' : 'left', seq: 100 + i, state: 'peeking' }, t));
    expect(fast.map((r) => r.jumped)).toEqual([true, false, false, true]);
    expect(fast[1].hand).toBe('both'); // within 34 ms of the previous strike
  });

  it('paw ranges: both hands (or every ninth strike) use the middle of the cycle', () => {
    const p = new ClipPlayer('peeking');
    p.keyStrike({ hand: 'left', seq: 9, state: 'peeking' }, 0);
    expect(p.frame).toBe(17);
    expect(p.pawTarget).toBe(22.85);
    p.keyStrike({ hand: 'left', seq: 10, state: 'peeking' }, 100);
    expect([p.frame, p.pawTarget]).toEqual([9, 15.85]); // same hand as last → the other hand
  });

  it('off the rim a strike plays the typing paw at once on typing_loop, else waits for it', () => {
    const p = new ClipPlayer('idle');
    expect(p.keyStrike({ hand: 'right', seq: 1, state: 'typing' }, 0)).toMatchObject({ perched: false, impulse: 0.014, spark: { x: 106, y: 150 } });
    expect(p.pendingTypingHand).toBe('right');
    p.changeState('idle', 'typing');
    run(p, 0, 300);
    expect(p.clip).toBe('typing_loop');
    p.keyStrike({ hand: 'left', seq: 2, state: 'typing' }, 400);
    expect([p.frame, p.pawTarget]).toEqual([0, 3.95]);
  });

  it('ignores strikes while casting', () => {
    const p = new ClipPlayer('peeking');
    expect(p.keyStrike({ hand: 'left', seq: 1, state: 'peeking' }, 0, { magicCasting: true })).toBeNull();
  });
});

describe('ClipPlayer on a quiet desktop', () => {
  it.each([
    ['idle', 'idle_loop', 24, 10],
    ['sleepy', 'sleepy_loop', 24, 8],
  ])('a quiet %s loop wraps with nothing queued and keeps playing', (state, clip, frames, fps) => {
    const p = new ClipPlayer(state);
    p.startClip(clip);
    const cycleMs = (frames / fps) * 1000;
    const seen = new Set();
    let t = 0;
    while (t < 10 * cycleMs) {
      t = run(p, t, 40, 40);
      seen.add(p.frameIndex(frames));
    }
    expect(p.clip).toBe(clip);
    expect(seen.size).toBe(frames); // every frame shown, cycle after cycle
    expect(p.secondsToNextFrame()).toBeLessThanOrEqual(1 / fps);
  });
});
