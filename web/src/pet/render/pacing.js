// How often the character redraws: continuously only while something moves, at the clip's own
// frame rate while a loop plays, and not at all while the frame on screen cannot change.

// While something moves, a frame is drawn again at least once a time slot.
export const MOTION_SLOT_MS = 65;

/**
 * Milliseconds until the next frame should be drawn, or Infinity when nothing will change.
 * s: {now, reducedMotion, moving, slotPaced, particles, quietLoop, frameAdvances, secondsToNextFrame}
 * slotPaced: what moves is drawn only as a new time slot begins (the body's bounce or gaze alone),
 * so the ticks in between would draw nothing: the next one comes as the slot ends.
 */
export function nextFrameDelay(s) {
  if (s.moving && s.slotPaced && !s.reducedMotion) {
    const toSlot = MOTION_SLOT_MS - (s.now % MOTION_SLOT_MS) + 1;
    return Math.max(1000 / 60, Math.min(toSlot, nextFrameDelay({ ...s, moving: false })));
  }
  if (s.moving) return s.reducedMotion ? 125 : 1000 / 60;
  if (s.particles) return s.reducedMotion ? 125 : 1000 / 30;
  if (!s.frameAdvances || s.reducedMotion) return Infinity;
  const floor = s.quietLoop ? 1000 / 15 : 1000 / 30;
  return Math.max(floor, s.secondsToNextFrame * 1000);
}
