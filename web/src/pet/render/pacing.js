// How often the character redraws: continuously only while something moves, at the clip's own
// frame rate while a loop plays, and not at all while the frame on screen cannot change.

/**
 * Milliseconds until the next frame should be drawn, or Infinity when nothing will change.
 * s: {reducedMotion, moving, particles, quietLoop, frameAdvances, secondsToNextFrame}
 */
export function nextFrameDelay(s) {
  if (s.moving) return s.reducedMotion ? 125 : 1000 / 60;
  if (s.particles) return s.reducedMotion ? 125 : 1000 / 30;
  if (!s.frameAdvances || s.reducedMotion) return Infinity;
  const floor = s.quietLoop ? 1000 / 15 : 1000 / 30;
  return Math.max(floor, s.secondsToNextFrame * 1000);
}
