// Reaction gestures over the body: the ear tilt and nod warp the sprite itself when the head is
// known; otherwise short strokes beside the head. "spark" is a twinkle next to the head.
import { fourPointStar } from './particles.js';

/** sin²(π t ÷ duration) while the cue runs, 0 otherwise; 0.9 flat when degraded. */
export function gestureAmount(cue, now, degraded) {
  if (!cue || !(cue.durationMs > 0) || cue.gesture === 'still') return 0;
  const t = now - cue.startedAt;
  if (t < 0 || t > cue.durationMs) return 0;
  if (degraded) return 0.9;
  const s = Math.sin((Math.PI * t) / cue.durationMs);
  return s * s;
}

// The still part reaches this far under the moving one. Where the two meet the warp moves nothing,
// yet two clips that only touch each leave that line's pixels part-covered: a see-through seam
// across the ear or the face while the body is tilted or squashed.
const SEAM_OVERLAP = 1;

/**
 * Draws the body frame with an ear or nod warp: `drawBody(g)` paints the unwarped frame.
 * Returns false when it drew nothing (no warp applies) so the caller draws the body as usual.
 */
export function drawWarpedBody(g, drawBody, gesture, amount, head) {
  if (!(amount > 0) || !head) return false;
  if (gesture === 'ear') {
    const top = Math.max(0, head.y - 76);
    const bottom = head.y - 35;
    const left = head.x + 8;
    if (bottom <= top) return false;
    g.save();
    g.beginPath();
    g.rect(0, 0, 180, 220);
    g.rect(left, top, 180 - left, bottom - top - SEAM_OVERLAP);
    g.clip('evenodd');
    drawBody(g);
    g.restore();
    g.save();
    g.beginPath();
    g.rect(left, top, 180 - left, bottom - top);
    g.clip();
    g.transform(1, 0, -0.24 * amount, 1, 0.24 * amount * bottom, 0);
    drawBody(g);
    g.restore();
    return true;
  }
  if (gesture === 'nod') {
    const line = Math.min(head.y + 37, (head.clipLine ?? 220) - 8);
    g.save();
    g.beginPath();
    g.rect(0, line - SEAM_OVERLAP, 180, 220 - line + SEAM_OVERLAP);
    g.clip();
    drawBody(g);
    g.restore();
    g.save();
    g.beginPath();
    g.rect(0, 0, 180, line);
    g.clip();
    const k = 1 - 0.095 * amount;
    g.transform(1, 0, 0, k, 0, line * (1 - k));
    drawBody(g);
    g.restore();
    return true;
  }
  return false;
}

/** Stroke marks of nod and ear where the body cannot be warped. */
export function drawGestureStrokes(g, gesture, amount, x, y) {
  if (!(amount > 0) || (gesture !== 'ear' && gesture !== 'nod')) return;
  const dy = gesture === 'ear' ? -54 : -13;
  g.save();
  g.globalAlpha = Math.min(1, amount * 1.2);
  g.translate(x + 43, y + dy);
  g.lineCap = 'round';
  for (const [width, color] of [[3.2, '#FFFCF4'], [1.4, '#688193']]) {
    g.lineWidth = width;
    g.strokeStyle = color;
    g.beginPath();
    g.moveTo(0, 0);
    g.lineTo(4, -3);
    g.moveTo(1, 5);
    g.lineTo(6, 3);
    g.stroke();
  }
  g.restore();
}

export function drawSpark(g, amount, x, y) {
  if (!(amount > 0)) return;
  g.save();
  g.globalAlpha = amount;
  g.translate(x, y);
  const s = 0.76 + 0.24 * amount;
  g.scale(s, s);
  fourPointStar(g, 5.5, 0.3);
  g.fillStyle = '#FFE18B';
  g.fill();
  g.lineWidth = 1;
  g.strokeStyle = '#845A3C';
  g.stroke();
  g.translate(7, -6);
  fourPointStar(g, 2.4, 0.3);
  g.fill();
  g.stroke();
  g.restore();
}
