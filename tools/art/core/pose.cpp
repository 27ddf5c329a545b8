/*
 * Blends two poses into the one between them, moving numbers in a straight line and switching
 * everything else halfway.
 */
#include "pose.hpp"

namespace kivo::art {

Pose mix(const Pose& a, const Pose& b, double t) {
  // The copy settles what has no blend of its own: ledge, above_rim, back and arms_back come from
  // a below t = 0.5 and from b after that.
  Pose p = t < 0.5 ? a : b;
  p.pos = lerp(a.pos, b.pos, t);
  p.sx = lerp(a.sx, b.sx, t);
  p.sy = lerp(a.sy, b.sy, t);
  p.lean = lerp(a.lean, b.lean, t);
  p.head = lerp(a.head, b.head, t);
  p.tilt = lerp(a.tilt, b.tilt, t);
  p.turn = lerp(a.turn, b.turn, t);
  p.ear_l = lerp(a.ear_l, b.ear_l, t);
  p.ear_r = lerp(a.ear_r, b.ear_r, t);
  p.ear_len = lerp(a.ear_len, b.ear_len, t);
  p.face = face_mix(a.face, b.face, t);
  p.paw_l = lerp(a.paw_l, b.paw_l, t);
  p.paw_r = lerp(a.paw_r, b.paw_r, t);
  p.foot_l = lerp(a.foot_l, b.foot_l, t);
  p.foot_r = lerp(a.foot_r, b.foot_r, t);
  p.tail = lerp(a.tail, b.tail, t);
  p.tail_bend = lerp(a.tail_bend, b.tail_bend, t);
  if (a.prop == b.prop) {
    p.prop_t = lerp(a.prop_t, b.prop_t, t);
    p.prop_open = lerp(a.prop_open, b.prop_open, t);
  } else {
    // One prop is put away while the other comes out, so a swap never pops.
    const Pose& shown = t < 0.5 ? a : b;
    p.prop = shown.prop;
    p.prop_t = shown.prop_t;
    // With both props fully open this gives 0.5 at t = 0.25, 0 at t = 0.5 and 0.5 again at t =
    // 0.75.
    p.prop_open = shown.prop_open * std::abs(1 - 2 * t);
  }
  // The sign picks the paw, so a change of paw passes through 0, where the quill is hidden.
  p.quill = lerp(a.quill, b.quill, t);
  p.zzz = lerp(a.zzz, b.zzz, t);
  p.sweat = lerp(a.sweat, b.sweat, t);
  p.notes = lerp(a.notes, b.notes, t);
  p.sparkle = lerp(a.sparkle, b.sparkle, t);
  p.dizzy = lerp(a.dizzy, b.dizzy, t);
  p.think = lerp(a.think, b.think, t);
  p.heart = lerp(a.heart, b.heart, t);
  p.steam = lerp(a.steam, b.steam, t);
  p.fx_phase = lerp(a.fx_phase, b.fx_phase, t);
  return p;
}

}  // namespace kivo::art
