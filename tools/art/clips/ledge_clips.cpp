/*
 * Poses for the clips played at a rim: coming up, ducking away, the loops while resting on it, and
 * the jumps from typing and into dancing. Each function takes a state pose, or a mix of two, and
 * then shifts single parts along curves over the clip's progress. Larger y is lower in the
 * picture, so adding to pos.y hides the figure and subtracting lifts it. The closing table binds
 * the functions to the catalogue's names.
 */
#include "clip_helpers.hpp"

namespace kivo::art {

namespace {

// Overshooting ease: pops up past the rim a little, then settles.
double ease_back(double t) {
  t = clamp01(t);
  const double c = 1.9;
  // Gives 1 - 2.9 + 1.9 = 0 at t = 0 and 1 at t = 1, with a peak of about 1.12 near t = 0.56. In
  // rise() that peak lifts the body some 9 units above its resting place.
  return 1 + (c + 1) * std::pow(t - 1, 3) + c * std::pow(t - 1, 2);
}

// u = 0: hidden below the rim; u = 1: resting on it.
Pose rise(double u) {
  Pose p = state_pose(State::Ledge, 0);
  const double e = ease_back(u);
  p.pos.y += (1 - e) * 78;
  const double paws = window(u, 0.35, 0.85);
  p.paw_l.y += (1 - paws) * 26;
  p.paw_r.y += (1 - paws) * 26;
  p.prop_open = window(u, 0.55, 1.0);
  p.quill = p.prop_open;
  p.ear_l = -8 * (1 - u);
  p.ear_r = -8 * (1 - u);
  p.face.look = lerp(Vec{0, -0.4}, p.face.look, window(u, 0.6, 1));
  // With 8 frames peeking_start passes u = 1/9 to 8/9, so the eyes stay wide for seven frames and
  // relax on the last one. peeking_end runs u the other way.
  p.face.eyes = u < 0.85 ? Eyes::Wide : Eyes::Open;
  return p;
}

Pose writing(int i, int n) {
  // Rescales the clip to a timeline of 32 steps, so the times below hold for another frame count
  // too. The catalogue lists 32 frames, which makes f equal to i.
  const double f = 32.0 * i / n;
  Pose p = state_pose(State::Ledge, loop_t(i, n));
  const double left = bump(f, 0.6, 8.4);
  const double right = bump(f, 8.6, 16.4);
  const double both = bump(f, 16.6, 23.4);
  // On whole steps this runs 0, -1, 0, 1, so a paw goes back and forth once in four frames.
  const double scribble = std::sin(f * kPi * 1.5);
  p.paw_l = p.paw_l + Vec{2.5 * scribble * left, -6 * left - 5 * both};
  p.paw_r = p.paw_r + Vec{2.5 * scribble * right, -6 * right - 5 * both};
  p.head.y += 1.2 * (left + right + both);
  p.tilt += -3 * left + 3 * right;
  p.prop_t = 0.7;
  // Resting: looks up from the notebook at the user, blinks once.
  const double rest = window(f, 22.5, 25) * (1 - window(f, 29, 31.9));
  p.face.look = lerp(p.face.look, Vec{0.1, -0.3}, rest);
  p.head.y -= 2 * rest;
  p.face.open = 0.9 - 0.85 * bump(f, 27, 29);
  p.ear_l = -3 * rest;
  p.ear_r = -3 * rest;
  return p;
}

Pose listening(int i, int n) {
  // The sines complete whole cycles as t goes from 0 to 1, so the loop closes without a jump: one
  // sway of the tilt and four lifts of the head.
  const double t = loop_t(i, n);
  Pose p = state_pose(State::Ledge, t);
  p.tilt = 0.6 + 7 * std::sin(2 * kPi * t);
  p.head.y = -1.5 * std::abs(std::sin(4 * kPi * t));
  p.face.look = {0.2 * std::sin(2 * kPi * t), -0.35};
  p.face.open = 1 - 0.9 * bump(t, 0.55, 0.62);
  p.face.mouth = Mouth::Smile;
  p.ear_l = -8 - 4 * bump(t, 0.2, 0.3);
  p.ear_r = -8 - 5 * bump(t, 0.7, 0.78);
  p.ear_len = 1.05;
  p.prop_t = 0.6;
  return p;
}

Pose resting(int i, int n) {
  const double t = loop_t(i, n);
  Pose p = state_pose(State::Ledge, t);
  const double w = wave(t);
  p.head = {0, 4 + 0.8 * w};
  p.tilt = 0.6 + 3;
  p.face.open = 0.38 + 0.06 * w;
  p.face.look = {0, 0.4};
  p.face.mouth = Mouth::Smile;
  p.face.blush = 0.7;
  p.ear_l = 10 + 2 * w;
  p.ear_r = 8 + 2 * w;
  p.paw_l = {-11, -70};
  p.paw_r = {11, -70};
  p.sy = 1 + 0.01 * w;
  return p;
}

Pose ledge_magic(int i, int n) {
  const double t = loop_t(i, n);
  Pose p = state_pose(State::Ledge, t);
  p.prop = Prop::Wand;
  p.quill = 0;
  // The wand, the paw and the effects all run on t * 2, which keeps them in step through two
  // rounds per loop.
  p.prop_t = t * 2;
  p.paw_r = {18 + 5 * wave_cos(2 * t), -84 + 4 * wave(2 * t)};
  p.face.eyes = Eyes::Focus;
  p.face.look = {0.5, -0.6};
  p.face.brow = -0.5;
  p.face.mouth = Mouth::Open;
  p.face.mouth_open = 0.2;
  p.ear_l = -6;
  p.ear_r = -6;
  p.sparkle = 1;
  p.fx_phase = t * 2;
  return p;
}

Pose typing_to_ledge(int i, int n) {
  const double s = through(i, n);
  Pose p = mix(state_pose(State::Typing, 0), state_pose(State::Ledge, 0), smooth(s));
  p.pos.y -= 16 * bump(s, 0, 0.75);
  p.face.eyes = Eyes::Wide;
  p.ear_l = p.ear_r = -8 * arc(s);
  // Set after the mix, so the flag holds on every frame whichever of the two poses the mix takes
  // it from.
  p.ledge = true;
  return p;
}

Pose ledge_to_dance(int i, int n) {
  const double s = through(i, n);
  Pose p = mix(state_pose(State::Ledge, 0), state_pose(State::Dancing, 0), smooth(s));
  // The arc's input reaches 1 at s = 5/6, so the leap is over before the blend into dancing ends.
  p.pos.y -= 22 * arc(std::min(1.0, s * 1.2));
  p.foot_l += 4 * arc(s);
  p.foot_r += 4 * arc(s);
  p.ledge = true;
  return p;
}

Pose edge_peek(int i, int n) {
  const double t = shot(i, n);
  Pose idle = state_pose(State::Idle, 0);
  Pose low = idle;
  low.pos = {0, 66};
  low.paw_l = {-17, -88};
  low.paw_r = {17, -88};
  low.ear_l = low.ear_r = -6;
  low.tail = {-58, -120};
  low.face.eyes = Eyes::Wide;
  const double down = window(t, 0.0, 0.22) * (1 - window(t, 0.72, 0.92));
  Pose p = mix(idle, low, down);
  // Crouch before ducking, hop when coming back.
  p.sy *= 1 - 0.06 * bump(t, 0, 0.12);
  p.pos.y -= 8 * bump(t, 0.8, 1.0);
  // One full sine swings the gaze to one side and then the other. The factor down ties it to the
  // ducked phase, and head, tilt and turn follow the same value.
  const double look = down * std::sin(kPi * 2 * window(t, 0.25, 0.75));
  p.face.look = {look, -0.3 * down};
  p.head.x += 5 * look;
  p.tilt += 8 * look;
  p.turn = 0.3 * look;
  p.ledge = true;
  // Standing in front of the edge at both ends, so the clip meets idle with its feet showing.
  p.above_rim = down < 0.01;
  return p;
}

}  // namespace

std::vector<ClipPoses> ledge_clips() {
  return {
      {"peeking_start", [](int i, int n) { return rise(double(i + 1) / (n + 1)); }},
      {"peeking_end", [](int i, int n) { return rise(1 - double(i + 1) / (n + 1)); }},
      {"peeking_loop", writing},
      {"peeking_listen_loop", listening},
      {"peeking_rest_loop", resting},
      {"peeking_magic_loop", ledge_magic},
      {"typing_to_peeking", typing_to_ledge},
      {"peeking_to_dancing", ledge_to_dance},
      {"edge_peek_single", edge_peek},
  };
}

}  // namespace kivo::art
