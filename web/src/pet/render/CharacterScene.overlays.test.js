// What the scene draws over the body, frame by frame: reaction gestures, halo and glows, the role's
// props, the spirit and the copy badge, particle bursts, and what custom art leaves out.
import { describe, expect, it } from 'vitest';
import { paintedWith, recordingContext } from '../../test-support/recordingCanvas.js';
import { roleAccent, rgba } from '../overlays/roleColors.js';
import { CharacterScene } from './CharacterScene.js';
import { SheetCache } from './SheetCache.js';

const flush = () => new Promise((r) => setTimeout(r, 0));
const FRAME_MS = 1000 / 60;
const SPIRIT_BODY = '#FFFEF2';
const BADGE_DISC = '#10B981';
const ARCHITECT_SIDE_PROP = '#0F172A';
const SPARK = '#FFE18B';

// A scene at pixel ratio 1 whose sheets decode at once; `frames(from, to)` ticks it every 1/60 s
// and returns the calls of the last frame drawn.
async function overlayScene(extra = {}) {
  const load = async (url) => ({ name: url, width: 180 * 36, height: 220, getContext: () => recordingContext() });
  let now = 0;
  const scene = new CharacterScene({
    sheets: new SheetCache({ limit: 64, maxLoads: 4, load }),
    faces: new SheetCache({ limit: 2, maxLoads: 2, load }),
    sheetUrl: (skin, clip) => `/${skin}/${clip}`,
    faceUrl: '/faces',
    createCanvas: () => ({ getContext: () => recordingContext() }),
    schedule: (fn) => fn(),
    now: () => now,
    rand: () => 0.5,
  });
  scene.scale = 1;
  let g = recordingContext();
  const env = { reducedMotion: false, pixelRatio: 1 };
  let shown = g.calls;
  const tick = (t) => {
    now = t;
    g = recordingContext();
    scene.tick(g, t, env);
    if (g.calls.length) shown = g.calls;
    return shown;
  };
  const frames = (from, to) => {
    for (let t = from; t <= to; t += FRAME_MS) tick(t);
    return tick(to);
  };
  const update = (changes, t) => {
    props = { ...props, ...changes };
    scene.update(props, t);
  };
  let props = { skin: 'classic', motionState: 'idle', motionSerial: 0, copiedPulseSeq: 0, activeExpert: 'software_architect', ...extra };
  scene.update(props, 0);
  for (let i = 0; i < 10; i += 1) await flush();
  return { scene, tick, frames, update };
}

describe('the reaction gestures', () => {
  // The unit tests' art has no head table: the body is not warped, strokes and the badge show the
  // gesture instead (the warp itself is in gestures.test.js).
  it('nod and ear mark the head for their duration and move the badge; spark twinkles beside the head', async () => {
    const { frames, update } = await overlayScene({ expression: 'calm' });
    frames(0, 1000);
    const badge = (calls) => paintedWith(calls, '#FFFDF6')[0];
    const strokes = (calls) => paintedWith(calls, '#688193').map((c) => c.at);
    const resting = badge(frames(1000, 1100));
    expect(resting.at).toEqual({ x: 94 + 30, y: 91 - 20 });
    expect(strokes(frames(1000, 1100))).toEqual([]);
    // gesture, strokes' place, the badge's dip and turn at the envelope's peak
    for (const [gesture, y, dip, turn] of [['nod', 91 - 13, 4.5, 0], ['ear', 91 - 54, 0, -0.32]]) {
      const start = gesture === 'nod' ? 1100 : 2100;
      update({ reactionCue: { gesture, durationMs: 720, serial: start } }, start);
      const peak = frames(start, start + 360);
      expect(strokes(peak)).toEqual([{ x: 94 + 43, y }]);
      const moved = badge(peak);
      expect(moved.at.y).toBeCloseTo(resting.at.y + dip, 3);
      expect(Math.atan2(moved.matrix[1], moved.matrix[0])).toBeCloseTo(turn, 3);
      expect(strokes(frames(start + 360, start + 800))).toEqual([]);
    }
    update({ reactionCue: { gesture: 'spark', durationMs: 920, serial: 3 } }, 3000);
    const spark = paintedWith(frames(3000, 3460), SPARK);
    expect(spark.length).toBe(2); // the star and its tiny twin
    expect(spark[0].at).toEqual({ x: 94 + 30, y: 91 - 36 });
    expect(paintedWith(frames(3460, 4000), SPARK)).toEqual([]);
  });

  it('no gesture while magic casting, but one while the agent only thinks', async () => {
    for (const [changes, shows] of [[{ magicCasting: true }, false], [{ motionState: 'thinking', motionSerial: 1 }, true]]) {
      const { frames, update } = await overlayScene();
      frames(0, 1000);
      update(changes, 1000);
      frames(1000, 2000);
      update({ reactionCue: { gesture: 'spark', durationMs: 920, serial: 1 } }, 2000);
      expect(paintedWith(frames(2000, 2460), SPARK).length > 0).toBe(shows);
    }
  });
});

describe('the halo and the glows behind the pet', () => {
  const accent = rgba(roleAccent('software_architect'), 0.8);
  const ring = (calls) => calls.find((c) => c.op === 'ellipse' && c.stroke === accent);

  it('magic casting draws the turning ring in the role accent, perched lower and smaller', async () => {
    const { frames, update } = await overlayScene();
    expect(ring(frames(0, 600))).toBeUndefined();
    update({ magicCasting: true }, 600);
    const standing = ring(frames(600, 1200));
    expect(standing.at).toEqual({ x: 94, y: 134 });
    expect(standing.args.slice(2, 4)).toEqual([58, 22]);
    update({ motionState: 'peeking', motionSerial: 1 }, 1200);
    const perched = ring(frames(1200, 2400));
    expect(perched.at).toEqual({ x: 94, y: 124 });
    expect(perched.args.slice(2, 4)).toEqual([52, 18]);
    update({ magicCasting: false, motionState: 'idle', motionSerial: 2 }, 2400);
    expect(ring(frames(2400, 3600))).toBeUndefined();
  });

  it('a thinking clip shows the halo at 0.85 of its strength', async () => {
    const strength = async (changes) => {
      const { frames, update } = await overlayScene();
      frames(0, 600);
      update(changes, 600);
      const calls = frames(600, 1800);
      return calls.find((c) => c.op === 'fillRect' && c.fill === rgba(roleAccent('software_architect'), 0.25)).alpha;
    };
    const cast = await strength({ magicCasting: true });
    const thought = await strength({ motionState: 'thinking', motionSerial: 1 });
    expect(thought / cast).toBeCloseTo(0.85, 6);
  });

  it('a dancing clip glows sky blue; a copy glows green', async () => {
    const glows = (calls) => calls.filter((c) => c.op === 'fillRect' && c.args[2] === 180).map((c) => c.fill);
    const { frames, update } = await overlayScene();
    expect(glows(frames(0, 600))).toEqual([]);
    update({ motionState: 'dancing', motionSerial: 1 }, 600);
    expect(glows(frames(600, 1600))).toEqual(['rgba(56, 189, 248, 0.18)']);
    update({ motionState: 'idle', motionSerial: 2, copiedPulseSeq: 1 }, 1600);
    expect(glows(frames(1600, 1700))).toEqual(['rgba(16, 185, 129, 0.22)']);
  });
});

describe('the active role\'s props', () => {
  it('appear with the showcase glow by the paw and at the head, and fade without it', async () => {
    const { frames, update } = await overlayScene();
    expect(paintedWith(frames(0, 600), ARCHITECT_SIDE_PROP)).toEqual([]);
    update({ expertShowcase: true }, 600);
    const [side] = paintedWith(frames(600, 1200), ARCHITECT_SIDE_PROP);
    expect(side.alpha).toBe(1);
    expect(side.at.x).toBe(142);
    expect(Math.abs(side.at.y - 112)).toBeLessThanOrEqual(2.4);
    update({ expertShowcase: false }, 1200);
    expect(paintedWith(frames(1200, 2400), ARCHITECT_SIDE_PROP)).toEqual([]);
  });

  it('a role the table does not know shows the halo rings and the crystal in the default accent', async () => {
    const { frames } = await overlayScene({ activeExpert: 'nobody_knows_me', expertShowcase: true });
    const calls = frames(0, 800);
    expect(paintedWith(calls, 'rgba(56, 189, 248, 0.95)').length).toBe(1); // a face of the crystal
    expect(paintedWith(calls, 'rgba(56, 189, 248, 1)').some((c) => c.op === 'stroke')).toBe(true); // a ring
  });
});

describe('the spirit and the copy badge', () => {
  it('the badge takes the spirit\'s place for 2600 ms after each copy, with six stars', async () => {
    const { scene, frames, update } = await overlayScene();
    expect(paintedWith(frames(0, 1000), SPIRIT_BODY).length).toBe(1);
    update({ copiedPulseSeq: 1 }, 1000);
    expect(scene.particles.count).toBe(6);
    expect(scene.particles.items.every((p) => p.shape === 'star')).toBe(true);
    const during = frames(1000, 3590);
    expect(paintedWith(during, BADGE_DISC).length).toBe(1);
    expect(paintedWith(during, SPIRIT_BODY)).toEqual([]);
    const [disc] = paintedWith(during, BADGE_DISC);
    expect(disc.at.x).toBeCloseTo(scene.spirit.x, 6);
    const after = frames(3590, 3610);
    expect(paintedWith(after, BADGE_DISC)).toEqual([]);
    expect(paintedWith(after, SPIRIT_BODY).length).toBe(1);
    // A second copy starts the 2600 ms again.
    update({ copiedPulseSeq: 2 }, 4000);
    expect(paintedWith(frames(4000, 6590), BADGE_DISC).length).toBe(1);
  });

  it('a sleepy pet hides the spirit; waking brings it back with the spawn', async () => {
    const { scene, frames, update } = await overlayScene();
    frames(0, 1000);
    update({ motionState: 'sleepy', motionSerial: 1 }, 1000);
    expect(scene.spirit.phase).toBe('visible');
    frames(1000, 1100);
    expect(scene.spirit.phase).toBe('despawning');
    expect(paintedWith(frames(1100, 2000), SPIRIT_BODY)).toEqual([]);
    expect(scene.spirit.phase).toBe('hidden');
    update({ motionState: 'idle', motionSerial: 2 }, 2000);
    frames(2000, 2100);
    expect(scene.spirit.phase).toBe('spawning');
    expect(paintedWith(frames(2100, 3000), SPIRIT_BODY).length).toBe(1);
  });

  it('hides at farewell', async () => {
    const { scene, frames, update } = await overlayScene();
    frames(0, 1000);
    update({ farewell: true }, 1000);
    expect(paintedWith(frames(1000, 1600), SPIRIT_BODY)).toEqual([]);
    expect(scene.spirit.phase).toBe('hidden');
  });
});

describe('particle bursts in the scene', () => {
  it('a pat bursts six hearts that live 1.0 to 1.28 s on frames that are not degraded', async () => {
    const { scene, tick, frames, update } = await overlayScene();
    frames(0, 1000);
    update({ particleBurst: { kind: 'heart', seq: 1 } }, 1000);
    const hearts = () => {
      const calls = tick(scene.lastTickAt + FRAME_MS);
      // Filled in the two colours in turn (the spirit's pink outline is a stroke).
      return calls.filter((c) => c.op === 'fill' && (c.fill === '#FB7185' || c.fill === '#FDA4AF')).length;
    };
    expect(scene.particles.items.map((p) => p.shape)).toEqual(Array(6).fill('heart'));
    expect(scene.particles.items.every((p) => p.life >= 1 && p.life <= 1.28)).toBe(true);
    expect(hearts()).toBe(6);
    frames(1000, 1990);
    expect(scene.particles.count).toBe(6);
    frames(1990, 2300);
    expect(scene.particles.count).toBe(0);
    // A frame that comes late (a busy machine) is degraded: it drops the particles.
    update({ particleBurst: { kind: 'heart', seq: 2 } }, 2400);
    tick(2600);
    expect(scene.renderMode).toBe('degraded');
    expect(scene.particles.count).toBe(0);
  });

  it('a confetti burst tells the spirit about the combo; a perched pet keeps every particle above the ledge', async () => {
    const { scene, frames, update } = await overlayScene({ motionState: 'peeking' });
    frames(0, 1200);
    update({ particleBurst: { kind: 'confetti', seq: 1 }, keyStrike: { seq: 1, hand: 'left', state: 'peeking', kpm: 300 } }, 1200);
    expect(scene.spirit.lastComboAt).toBe(1200);
    let lowest = 0;
    for (let t = 1200; t < 3000; t += FRAME_MS) {
      frames(t, t);
      for (const p of scene.particles.items) lowest = Math.max(lowest, p.y);
    }
    expect(lowest).toBeGreaterThan(0);
    expect(lowest).toBeLessThanOrEqual(175.5);
  });
});

describe('custom art', () => {
  it('hides the face, the badge, the role props and the spirit, and keeps the body and the particles', async () => {
    const drawn = async (art) => {
      const { scene, frames, update } = await overlayScene({ expression: 'playful', expertShowcase: true });
      if (art) scene.setCustomArt({ mode: 'sprite_strip', dataUrls: { all: 'data:image/png;base64,AA' }, frameCount: 4 });
      frames(0, 100); // asks for the art's sheet
      for (let i = 0; i < 10; i += 1) await flush();
      frames(100, 1000);
      update({ particleBurst: { kind: 'heart', seq: 1 } }, 1000);
      return frames(1000, 1100);
    };
    const count = (calls, colour) => paintedWith(calls, colour).length;
    const plain = await drawn(false);
    const custom = await drawn(true);
    const face = (calls) => calls.filter((c) => c.op === 'drawImage' && !c.args[0].name).length; // the face tile
    const badge = (calls) => count(calls, '#FFFDF6');
    expect(face(plain) + badge(plain)).toBeGreaterThan(0);
    expect(face(custom) + badge(custom)).toBe(0);
    expect(count(plain, ARCHITECT_SIDE_PROP)).toBe(1);
    expect(count(custom, ARCHITECT_SIDE_PROP)).toBe(0);
    expect(count(plain, SPIRIT_BODY)).toBe(1);
    expect(count(custom, SPIRIT_BODY)).toBe(0);
    expect(custom.some((c) => c.op === 'drawImage' && c.args[0].name === 'data:image/png;base64,AA')).toBe(true);
    expect(count(custom, '#FB7185')).toBeGreaterThan(0);
  });
});
