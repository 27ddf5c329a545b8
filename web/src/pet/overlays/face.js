// The face laid onto the head: a mood tile from the face atlas with the frame's mask cut out,
// following the gaze; or, where no face can be drawn, a small expression badge.
export const MOODS = Object.freeze(['calm', 'curious', 'playful', 'focused', 'caring', 'sleepy']);
const TILE_W = 104;
const TILE_H = 62;

const BADGES = Object.freeze({
  calm: ['#30736B', '#B5E8D7', 'M-5 3C-6 -2 -1 -6 6 -5C4 2 1 6 -5 3ZM-4 3L2 -2'],
  curious: ['#84501F', null, 'M-4 -3C-4 -8 5 -8 5 -3C5 0 0 0 0 3M0 6L0 6.4'],
  playful: ['#99621E', '#FFDE7E', 'M0 -7Q1 -2 6 -1Q2 1 1 6Q-1 2 -6 1Q-1 -1 0 -7Z'],
  focused: ['#29677D', null, 'M-6 -2V-5H-2M2 -5H6V-2M6 2V5H2M-2 5H-6V2M-1 0H1'],
  caring: ['#9E4A65', '#FFB2C3', 'M0 6C-12 -1 -4 -10 0 -4C5 -10 12 -1 0 6Z'],
  sleepy: ['#655588', '#D6CCFF', 'M3 -6C-5 -7 -8 3 -1 6Q4 8 7 3C1 4 -1 -2 3 -6Z'],
});

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The dozing clips draw their own eyes closing, shut and opening again; an awake face laid over
// them would show Kivo asleep with open eyes.
const DOZING_CLIPS = Object.freeze(['sleepy_start', 'sleepy_loop', 'sleepy_end']);

/** The mood shown: the expression, else calm on early idle frames while the gaze wanders. */
export function faceMood({ expression, clip, frame, gaze, casting }) {
  if (casting) return null;
  if (DOZING_CLIPS.includes(clip)) return expression === 'sleepy' ? 'sleepy' : null;
  if (MOODS.includes(expression)) return expression;
  if (clip === 'idle_loop' && frame <= 17 && gaze && (Math.abs(gaze.x) > 0.16 || Math.abs(gaze.y) > 0.16)) return 'calm';
  return null;
}

/** Masked tiles composed once per (atlas, mood, mask) and reused. */
export class FaceTiles {
  constructor(createCanvas) {
    this.createCanvas = createCanvas;
    this.key = null;
    this.canvas = null;
  }

  tile(atlas, mood, maskIndex, masks) {
    const key = `${mood}|${maskIndex}`;
    if (this.atlas === atlas && this.key === key && this.canvas) return this.canvas;
    const canvas = this.canvas ?? this.createCanvas(TILE_W, TILE_H);
    if (!canvas) return null;
    const g = canvas.getContext('2d');
    if (!g) return null;
    g.clearRect(0, 0, TILE_W, TILE_H);
    g.globalCompositeOperation = 'source-over';
    g.drawImage(atlas, MOODS.indexOf(mood) * TILE_W, 0, TILE_W, TILE_H, 0, 0, TILE_W, TILE_H);
    const rects = Number.isInteger(maskIndex) ? masks?.[maskIndex] : null;
    if (Array.isArray(rects) && rects.length) {
      g.globalCompositeOperation = 'destination-out';
      for (const [x, y, w, h] of rects) g.fillRect(x, y, w, h);
      g.globalCompositeOperation = 'source-over';
    }
    this.canvas = canvas;
    this.atlas = atlas;
    this.key = key;
    return canvas;
  }
}

/** Draws the face tile at the head point (head: {x, y, angle, clipLine}). */
export function drawFace(g, tile, head, gaze) {
  const gx = gaze?.x ?? 0;
  const gy = gaze?.y ?? 0;
  g.save();
  if (head.clipLine !== null && head.clipLine < 220) {
    g.beginPath();
    g.rect(0, 0, 180, head.clipLine);
    g.clip();
  }
  g.translate(head.x + clamp(gx * 1.85, -2.2, 2.2), head.y + clamp(gy * 1.15, -1.4, 1.4));
  g.rotate(((head.angle + gx * 1.1) * Math.PI) / 180);
  g.drawImage(tile, -26, -4, 52, 31);
  g.restore();
}

/** The expression badge; `dip` moves it down, `turn` rotates it (gesture fallbacks). */
export function drawBadge(g, mood, x, y, { dip = 0, turn = 0 } = {}) {
  const badge = BADGES[mood];
  if (!badge) return;
  const [ink, fill, path] = badge;
  g.save();
  g.translate(x, y + dip);
  g.rotate(turn);
  g.beginPath();
  g.arc(0, 0, 10.5, 0, Math.PI * 2);
  g.fillStyle = '#FFFDF6';
  g.fill();
  g.lineWidth = 1.2;
  g.strokeStyle = ink;
  g.stroke();
  if (typeof Path2D === 'function') {
    const glyph = new Path2D(path);
    if (fill) {
      g.fillStyle = fill;
      g.fill(glyph);
    }
    g.lineWidth = 1.8;
    g.lineCap = 'round';
    g.lineJoin = 'round';
    g.stroke(glyph);
  }
  g.restore();
}
