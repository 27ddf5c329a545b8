import { describe, expect, it } from 'vitest';
import { paintedWith, recordingContext } from '../../test-support/recordingCanvas.js';
import { drawGestureStrokes, drawWarpedBody, gestureAmount } from './gestures.js';

describe('gesture envelope', () => {
  const cue = { gesture: 'nod', startedAt: 1000, durationMs: 720 };
  it.each([
    ['nothing before it starts', cue, 999, false, 0],
    ['rises from nothing', cue, 1000, false, 0],
    ['is full halfway', cue, 1360, false, 1],
    ['a quarter in, half', cue, 1180, false, 0.5],
    ['nothing after it ends', cue, 1721, false, 0],
    ['flat 0.9 on degraded frames', cue, 1100, true, 0.9],
    ['and nothing after its end when degraded', cue, 1800, true, 0],
    ['a still cue moves nothing', { ...cue, gesture: 'still' }, 1360, false, 0],
    ['no cue', null, 1360, false, 0],
    ['a cue without a duration', { ...cue, durationMs: 0 }, 1000, false, 0],
  ])('%s', (_, c, now, degraded, amount) => {
    expect(gestureAmount(c, now, degraded)).toBeCloseTo(amount, 9);
  });
});

describe('gestures on the body', () => {
  const head = { x: 94, y: 91, angle: 2.6, clipLine: null, known: true };

  it('the ear shears the part right of the head, the nod squashes the part above the chin', () => {
    // gesture, shear, vertical scale, the line that stays where it is (the region's lower edge, the chin)
    for (const [gesture, shear, squash, still] of [['ear', -0.24, 1, 91 - 35], ['nod', 0, 1 - 0.095, 91 + 37]]) {
      const g = recordingContext();
      const paints = [];
      const drew = drawWarpedBody(g, (ctx) => paints.push(ctx.currentMatrix), gesture, 1, head);
      expect(drew).toBe(true);
      expect(paints).toHaveLength(2); // the still part, then the moving part
      expect(paints[0]).toEqual([1, 0, 0, 1, 0, 0]);
      expect(paints[1][2]).toBeCloseTo(shear, 9);
      expect(paints[1][3]).toBeCloseTo(squash, 9);
      const [a, b, c, d, e, f] = paints[1];
      expect(a * 120 + c * still + e).toBeCloseTo(120, 9);
      expect(b * 120 + d * still + f).toBeCloseTo(still, 9);
    }
  });

  it('the still part reaches under the moving one where they meet: no see-through seam between them', () => {
    // gesture, the line where the two parts meet
    for (const [gesture, meet] of [['ear', 91 - 35], ['nod', 91 + 37]]) {
      const g = recordingContext();
      drawWarpedBody(g, () => g.drawImage(), gesture, 1, head);
      const clips = g.calls.map((c, i) => (c.op === 'clip' ? i : -1)).filter((i) => i >= 0);
      const rects = (from, to) => g.calls.slice(from, to).filter((c) => c.op === 'rect').map((c) => c.args);
      const still = rects(0, clips[0]);
      const [moving] = rects(clips[0], clips[1]);
      const [, movingY, , movingH] = moving;
      if (gesture === 'ear') {
        const [, bandY, , bandH] = still[1]; // left out of the still part (even-odd)
        expect(movingY + movingH).toBe(meet);
        expect(bandY + bandH).toBeLessThan(meet);
      } else {
        const [, stillY] = still[0];
        expect(movingY + movingH).toBe(meet);
        expect(stillY).toBeLessThan(meet);
      }
    }
  });

  it('draws nothing itself without a head, a known gesture or an amount, so the body is drawn as usual', () => {
    for (const [gesture, amount, h] of [['ear', 1, null], ['nod', 0, head], ['spark', 1, head]]) {
      const g = recordingContext();
      expect(drawWarpedBody(g, () => {}, gesture, amount, h)).toBe(false);
      expect(g.calls).toEqual([]);
    }
  });

  it('where the body cannot be warped, strokes beside the head: high for the ear, low for the nod', () => {
    for (const [gesture, y] of [['ear', 91 - 54], ['nod', 91 - 13]]) {
      const g = recordingContext();
      drawGestureStrokes(g, gesture, 0.5, 94, 91);
      const strokes = paintedWith(g.calls, '#688193');
      expect(strokes).toHaveLength(1);
      expect(strokes[0].at).toEqual({ x: 94 + 43, y });
      expect(strokes[0].alpha).toBeCloseTo(0.6, 9);
    }
    const g = recordingContext();
    drawGestureStrokes(g, 'spark', 1, 94, 91);
    expect(g.calls).toEqual([]);
  });
});
