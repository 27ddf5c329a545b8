import { describe, expect, it } from 'vitest';
import { recordingContext, paintedWith } from '../../test-support/recordingCanvas.js';
import { drawCopyBadge, SpiritCompanion } from './spirit.js';

const frame = (now, extra = {}) => ({
  now, dt: 1 / 60, headX: 94, headY: 91, mirrored: false, perched: false, reducedMotion: false,
  farewell: false, motion: 'idle', clip: 'idle_loop', casting: false, ...extra,
});

/** Steps a new spirit frame by frame through `script` ([from ms, frame fields]) and returns the phase at each `checks` time. */
function phasesOf(script, checks, { reducedMotion = false } = {}) {
  const spirit = new SpiritCompanion(0);
  const seen = {};
  const end = Math.max(...checks);
  for (let now = 0; now <= end; now += 10) {
    const fields = script.filter(([from]) => from <= now).at(-1)?.[1] ?? {};
    spirit.step(frame(now, { reducedMotion, ...fields }));
    if (checks.includes(now)) seen[now] = spirit.phase;
  }
  return checks.map((t) => seen[t]);
}

describe('the spirit appears, hides and comes back', () => {
  // what happens, script, times, phases then
  it.each([
    ['spawns 120 ms after boot and is visible 460 ms later', [], [0, 110, 130, 570, 590],
      ['boot_wait', 'boot_wait', 'spawning', 'spawning', 'visible']],
    ['a sleepy pet sends it away with the despawn and it stays hidden', [[1000, { motion: 'sleepy', clip: 'sleepy_start' }]],
      [990, 1000, 1310, 1330, 5000], ['visible', 'despawning', 'despawning', 'hidden', 'hidden']],
    ['waking brings it back with the spawn animation', [[1000, { motion: 'sleepy', clip: 'sleepy_loop' }],
      [3000, { motion: 'wake_blink', clip: 'sleepy_pop_wake_single' }]], [2990, 3000, 3450, 3470],
    ['hidden', 'spawning', 'spawning', 'visible']],
    ['a dizzy pet hides it while the dizzy clip plays', [[1000, { motion: 'dizzy', clip: 'dizzy_single' }],
      [2000, { motion: 'idle', clip: 'idle_loop' }]], [1000, 1400, 2000, 2470], ['despawning', 'hidden', 'spawning', 'visible']],
    ['the dozing clips alone hide it too', [[1000, { motion: 'idle', clip: 'sleepy_loop' }]], [1400], ['hidden']],
    ['at farewell it leaves', [[1000, { farewell: true }]], [1000, 1400], ['despawning', 'hidden']],
    ['a pet that starts asleep never shows it', [[0, { motion: 'sleepy', clip: 'sleepy_loop' }]], [0, 1000], ['hidden', 'hidden']],
    ['a spawn cut short by sleep turns into a despawn', [[200, { motion: 'sleepy' }]], [150, 200, 530], ['spawning', 'despawning', 'hidden']],
  ])('%s', (_, script, times, phases) => {
    expect(phasesOf(script, times)).toEqual(phases);
  });

  it('with reduced motion it appears and hides at once, without animations', () => {
    const script = [[1000, { motion: 'sleepy', clip: 'sleepy_loop' }], [2000, { motion: 'idle', clip: 'idle_loop' }]];
    expect(phasesOf(script, [0, 1000, 2000], { reducedMotion: true })).toEqual(['visible', 'hidden', 'visible']);
  });

  it('draws nothing while hidden or waiting to boot, the flash ring while spawning, embers while leaving', () => {
    const spirit = new SpiritCompanion(0);
    const drawAt = (now, clip = 'idle_loop') => {
      const g = recordingContext();
      spirit.draw(g, { now, accent: 'rgba(56, 189, 248, 1)', casting: false, dancing: false, clip, perched: false, breathing: true });
      return g.calls;
    };
    expect(drawAt(0)).toEqual([]);
    spirit.step(frame(130));
    expect(spirit.phase).toBe('spawning');
    const spawning = drawAt(180);
    expect(paintedWith(spawning, 'rgba(186, 230, 253, 0.9)').length).toBe(1); // the flash ring
    expect(paintedWith(spawning, '#FFFEF2').length).toBe(1);
    spirit.step(frame(700));
    const visible = drawAt(700);
    expect(paintedWith(visible, 'rgba(186, 230, 253, 0.9)')).toEqual([]);
    const [body] = paintedWith(visible, '#FFFEF2');
    expect(body.at.x).toBeCloseTo(94, 5); // above the head
    expect(paintedWith(visible, '#6EE0FC').length).toBe(1); // its default outline
    spirit.step(frame(800, { motion: 'sleepy' }));
    expect(paintedWith(drawAt(950), '#FDE047').length).toBe(1); // an ember on the way out
    spirit.step(frame(1200, { motion: 'sleepy' }));
    expect(spirit.phase).toBe('hidden');
    expect(drawAt(1200)).toEqual([]);
  });

  it('follows the head above it, perched lower, mirrored on the other side', () => {
    const cases = [
      [{ headX: 120, headY: 91 }, 120, 19],
      [{ headX: 120, headY: 91, mirrored: true }, 60, 19],
      [{ headX: 10, headY: 60 }, 34, 15],
      [{ headX: 94, headY: 140, perched: true }, 94, 57],
    ];
    for (const [head, x, y] of cases) {
      const spirit = new SpiritCompanion(0);
      spirit.step(frame(0, head));
      expect([spirit.x, spirit.baseY]).toEqual([x, y]);
    }
  });

  it('a pat squashes it in pink and a combo turns it in yellow, for a moment', () => {
    const spirit = new SpiritCompanion(0);
    spirit.step(frame(1000));
    spirit.step(frame(1500));
    expect(spirit.phase).toBe('visible');
    const outline = (now, clip = 'idle_loop') => {
      const g = recordingContext();
      spirit.draw(g, { now, accent: 'rgba(56, 189, 248, 1)', casting: false, dancing: false, clip, perched: false, breathing: false });
      return g.calls.find((c) => c.op === 'stroke')?.stroke;
    };
    spirit.notify('pat', 2000);
    expect(outline(2100)).toBe('#FDA4AF');
    expect(spirit.animating({ now: 2100, clip: 'idle_loop' })).toBe(true);
    expect(outline(2500)).toBe('#6EE0FC');
    spirit.notify('combo', 3000);
    expect(outline(3100)).toBe('#FACC15');
    expect(spirit.animating({ now: 3700, clip: 'idle_loop' })).toBe(false);
  });
});

describe('the copy badge', () => {
  it('pops in over the first 14 %, then fades, its ring widening from 10 to 25 px', () => {
    const at = (p) => {
      const g = recordingContext();
      drawCopyBadge(g, 94, 19, p);
      return g.calls;
    };
    const start = at(1);
    const [disc] = paintedWith(start, '#10B981');
    expect(disc.at).toEqual({ x: 94, y: 19 });
    expect(disc.matrix[0]).toBeCloseTo(0.72, 5);
    expect(paintedWith(at(0.8601), '#10B981')[0].matrix[0]).toBeCloseTo(1.08, 3);
    expect(paintedWith(at(0.5), '#10B981')[0].matrix[0]).toBe(1);
    const ring = (calls) => calls.find((c) => c.op === 'arc').args[2];
    expect(ring(start)).toBe(10);
    expect(ring(at(0))).toBe(25);
    expect(paintedWith(at(0.2), '#10B981')[0].alpha).toBeCloseTo(0.44, 5);
  });
});
