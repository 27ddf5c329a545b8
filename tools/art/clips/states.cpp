/*
 * Turns a motion state and a loop phase into a full pose. Each state has its own function that
 * starts from a default `Pose` and sets just the fields it needs, and `state_pose` picks the
 * function. `transition` samples two states at phase 0 and blends them, which is why the phase 0
 * pose of a state matters beyond its own loop. The functions keep nothing between calls, so a pose
 * depends on the arguments alone.
 */
#include "states.hpp"

namespace kivo::art {

namespace {

Pose idle(double t) {
  Pose p;
  const double b = wave(t);
  p.sy = 1 + 0.014 * b;
  // Width moves against height, so the body seems to keep its volume while breathing.
  p.sx = 1 - 0.008 * b;
  p.head = {0, -0.8 * b};
  p.tilt = 2.6 + 1.4 * std::sin(2 * kPi * t);
  p.tail = {-50 + 4 * wave(t), -88 + 2 * wave_cos(t)};
  p.tail_bend = 4 * wave(t);
  p.face.open = 1;
  // A blink around frames 9 and 10 of 24, and a flick of the right ear later on.
  p.face.open = 1 - 0.95 * bump(t, 0.36, 0.46);
  p.ear_r = -6 * bump(t, 0.7, 0.82);
  p.ear_l = 1.5 * wave(t);
  return p;
}

Pose typing(double t) {
  Pose p;
  p.head = {0, 3.5};
  p.tilt = 0.5;
  p.face.look = {0, 0.75};
  p.face.open = 0.85;
  p.face.mouth = Mouth::Smile;
  // Frames 0-3 strike with the left paw, 8-11 with the right; 4-7 and 12-15 rest on the keys.
  const double f = 16 * t;
  const double left = bump(f, 0, 4), right = bump(f, 8, 12);
  p.paw_l = {-15 + 1.5 * left, -45 - 7 * left};
  p.paw_r = {12 - 1.5 * right, -45 - 7 * right};
  // The strikes add to the base head and tilt set above, so these lines must come after them.
  // Either paw makes the head dip, while the tilt takes opposite signs for left and right.
  p.head.y += 0.8 * (left + right);
  p.tilt += -1.5 * left + 1.5 * right;
  p.prop = Prop::Tablet;
  p.prop_t = t;
  p.ear_l = -3;
  p.ear_r = -3;
  p.tail = {-52, -84 + 2 * wave(t)};
  p.tail_bend = 3 * wave(t);
  p.sy = 1 + 0.006 * wave(t * 2);
  return p;
}

// Only the tail depends on `t` here. The body, paws and notebook are held still, with `prop_t`
// fixed at 0.6 instead of following the phase.
Pose ledge(double t) {
  Pose p;
  p.pos = {0, 48.8};
  p.tilt = 0.6;
  p.paw_l = {-13.5, -72};
  p.paw_r = {13.5, -72};
  p.tail = {-60, -128 + 2 * wave(t)};
  p.tail_bend = 14 + 3 * wave(t);
  p.prop = Prop::Notebook;
  p.prop_t = 0.6;
  p.quill = 1;
  p.face.look = {0, 0.8};
  p.face.open = 0.9;
  p.ledge = true;
  return p;
}

Pose dancing(double t) {
  Pose p;
  const double w = wave(t);
  // The absolute value gives two hops per loop, with peaks at t = 0.25 and 0.75 and landings at 0
  // and 0.5. It scales the upward shift, which is negative because y grows downward.
  const double hop = std::abs(std::sin(2 * kPi * t));
  p.pos = {6 * w, -5 * hop};
  p.lean = 7 * w;
  p.tilt = -6 * w;
  // Squash belongs to the landing: hop = 0 gives a height of 0.96 and a width of 1.03, and at the
  // top of the hop both are back at 1.
  p.sy = 1 - 0.04 * (1 - hop);
  p.sx = 1 + 0.03 * (1 - hop);
  p.paw_l = {-25 - 4 * w, -72 + 10 * w};
  p.paw_r = {25 - 4 * w, -72 - 10 * w};
  // Clamping `w` and `-w` at zero lifts one foot at a time, the left for positive `w` and the
  // right for negative.
  p.foot_l = 5 * std::max(0.0, w);
  p.foot_r = 5 * std::max(0.0, -w);
  p.face.eyes = Eyes::Happy;
  p.face.mouth = Mouth::Open;
  p.face.mouth_open = 0.5;
  p.face.blush = 0.8;
  p.ear_l = 6 * w;
  p.ear_r = -6 * w;
  p.tail = {-52 - 8 * w, -86};
  p.tail_bend = 10 * w;
  p.notes = 1;
  p.fx_phase = t;
  return p;
}

Pose cooldown(double t) {
  Pose p;
  const double w = wave(t);
  p.sy = 0.985 + 0.02 * w;
  p.head = {0, 1.5 - 1.2 * w};
  p.tilt = -4;
  p.face.eyes = Eyes::Closed;
  p.face.mouth = Mouth::Small;
  p.face.mouth_open = 0.35 + 0.25 * w;
  p.face.blush = 0.9;
  p.paw_l = {-12, -26};
  // The right paw fans the face.
  p.paw_r = {24 + 3 * std::sin(4 * kPi * t), -70 + 2 * std::cos(4 * kPi * t)};
  p.ear_l = 8;
  p.ear_r = 6;
  p.sweat = 0.7;
  p.tail = {-52, -80};
  p.tail_bend = 5 * w;
  return p;
}

Pose browsing(double t) {
  Pose p;
  p.head = {0, 3};
  p.tilt = 1.5 + 2 * wave(t);
  // The gaze sweeps at a steady rate like reading a line: -0.3 at t = 0, 0 at t = 0.5 and close to
  // 0.3 at the end. It then snaps back as the loop restarts, unlike the periodic terms around it.
  p.face.look = {-0.3 + 0.6 * t, 0.8};
  p.face.open = 0.8;
  p.face.mouth = Mouth::Smile;
  p.prop = Prop::Book;
  p.prop_t = t;
  p.paw_l = {-22, -44};
  p.paw_r = {22, -44};
  p.tail = {-50, -88 + 2 * wave(t)};
  p.tail_bend = 2 * wave(t);
  p.ear_l = 2;
  p.ear_r = 2;
  return p;
}

Pose sleepy(double t) {
  Pose p;
  const double w = wave(t);
  p.sy = 0.97 + 0.018 * w;
  p.sx = 1.02 - 0.008 * w;
  p.head = {0, 6 - 1.5 * w};
  p.tilt = 9 + 2 * w;
  p.face.eyes = Eyes::Closed;
  p.face.mouth = Mouth::Small;
  p.face.mouth_open = 0.2 + 0.2 * w;
  p.face.blush = 0.5;
  p.ear_l = 20;
  p.ear_r = 18;
  p.ear_len = 0.92;
  p.paw_l = {-9, -22};
  p.paw_r = {9, -22};
  p.tail = {-44, -40};
  p.tail_bend = -10;
  p.zzz = 1;
  // The Zs take their drift from `fx_phase`, so without this line they would not follow the loop.
  p.fx_phase = t;
  return p;
}

Pose thinking(double t) {
  Pose p;
  const double w = wave(t);
  p.head = {1, -1};
  p.tilt = -8 + 2 * w;
  p.face.look = {0.6, -0.8};
  p.face.open = 0.9;
  p.face.mouth = Mouth::Wavy;
  p.paw_l = {-2, -70};  // paw under the chin
  p.paw_r = {20, -36};
  p.prop = Prop::Flask;
  p.prop_t = t;
  // Full strength brings in all three thought bubbles; lower values, as in a blend, hold back the
  // later ones.
  p.think = 1;
  p.fx_phase = t;
  p.ear_l = -4;
  p.ear_r = 8;
  p.tail = {-52 + 3 * w, -88};
  return p;
}

Pose magic(double t) {
  Pose p;
  const double w = wave(t);
  // The absolute value keeps the body lifted by at least 2 units, so it floats and never drops to
  // the resting height.
  p.pos = {0, -2 - 2 * std::abs(w)};
  p.head = {0, -1};
  p.tilt = -3 + 3 * w;
  p.face.eyes = Eyes::Focus;
  p.face.look = {0.5, -0.6};
  p.face.mouth = Mouth::Open;
  p.face.mouth_open = 0.2;
  p.face.brow = -0.5;
  p.paw_l = {-24, -50};
  p.paw_r = {24 + 6 * wave_cos(t), -78 + 5 * w};
  p.prop = Prop::Wand;
  p.prop_t = t;
  p.sparkle = 1;
  p.fx_phase = t;
  p.ear_l = -8;
  p.ear_r = -8;
  p.tail = {-56 - 4 * w, -92};
  p.tail_bend = 8 * w;
  return p;
}

Pose happy(double t) {
  Pose p;
  const double hop = std::abs(std::sin(2 * kPi * t));
  p.pos = {0, -9 * hop};
  // Stretch and squash share one expression each. On the ground (hop = 0) the height is 0.97 and
  // the width 1.03; at the peak (hop = 1) they are 1.05 and 0.97.
  p.sy = 1 + 0.05 * hop - 0.03 * (1 - hop);
  p.sx = 1 - 0.03 * hop + 0.03 * (1 - hop);
  p.tilt = 4 * wave(t);
  p.face.eyes = Eyes::Happy;
  p.face.mouth = Mouth::Grin;
  p.face.mouth_open = 0.6;
  p.face.blush = 1;
  p.paw_l = {-26, -78 - 4 * hop};
  p.paw_r = {26, -78 - 4 * hop};
  p.foot_l = 2 * hop;
  p.foot_r = 2 * hop;
  p.ear_l = -6;
  p.ear_r = -6;
  // Doubling the phase makes the tail wag faster than the body tilts. The factor has to be whole
  // so the wag also closes at the loop's end.
  p.tail = {-56 + 6 * wave(t * 2), -90};
  p.tail_bend = 12 * wave(t * 2);
  p.sparkle = 0.7;
  p.fx_phase = t;
  return p;
}

Pose lifted(double t) {
  Pose p;
  const double w = wave(t);
  p.pos = {0, -14};
  p.sy = 1.05;
  p.sx = 0.97;
  p.lean = 8 * w;
  p.tilt = -5 * w;
  p.face.eyes = Eyes::Wide;
  p.face.mouth = Mouth::Small;
  p.face.mouth_open = 0.6;
  p.face.blush = 0.8;
  // Paws paddle in the air while she dangles.
  p.paw_l = {-25 - 2 * wave_cos(t), -40 + 6 * w};
  p.paw_r = {25 + 2 * wave_cos(t), -40 - 6 * w};
  // Both feet hang around -6 and swing by opposite amounts, so they kick in turn.
  p.foot_l = -6 - 3 * w;
  p.foot_r = -6 + 3 * w;
  p.ear_l = 14;
  p.ear_r = 14;
  p.tail = {-34 + 6 * w, 4};
  p.tail_bend = -12 + 4 * w;
  return p;
}

Pose walk(double t) {
  Pose p;
  const double w = wave(t);
  // The body rises twice per loop, once for each foot that the clamped terms below lift.
  const double bob = std::abs(std::sin(2 * kPi * t));
  p.pos = {0, -3 * bob};
  p.lean = 4;
  p.turn = 0.8;
  p.tilt = 1 + 1.5 * w;
  p.face.look = {0.8, 0};
  p.foot_l = 6 * std::max(0.0, w);
  p.foot_r = 6 * std::max(0.0, -w);
  p.paw_l = {-12 + 6 * w, -28};
  p.paw_r = {14 - 6 * w, -30};
  p.tail = {-62, -70 + 5 * w};
  p.tail_bend = 8 * w;
  p.ear_l = 4;
  p.ear_r = -2;
  return p;
}

}  // namespace

Pose state_pose(State s, double t) {
  // There is no default case, so compilers that check enum switches can point out a newly added
  // state that has no pose yet.
  switch (s) {
    case State::Idle: return idle(t);
    case State::Typing: return typing(t);
    case State::Ledge: return ledge(t);
    case State::Dancing: return dancing(t);
    case State::Cooldown: return cooldown(t);
    case State::Browsing: return browsing(t);
    case State::Sleepy: return sleepy(t);
    case State::Thinking: return thinking(t);
    case State::Magic: return magic(t);
    case State::Happy: return happy(t);
    case State::Lifted: return lifted(t);
    case State::Walk: return walk(t);
  }
  // All twelve states return above, so this is reached only by a value that matches no enumerator;
  // it falls back to idle.
  return idle(t);
}

// Progress `s` runs from 0 at state `a` to 1 at state `b`. The blend uses eased progress, while
// the crouch and lift windows below read the raw `s`. A `spring` of 0 leaves a plain blend.
Pose transition(State a, State b, double s, double spring) {
  Pose p = mix(state_pose(a, 0), state_pose(b, 0), smooth(s));
  if (spring != 0) {
    // Crouch first, then spring up past the target and settle.
    const double crouch = bump(s, 0.0, 0.45);
    const double lift = bump(s, 0.35, 1.0);
    // The factors multiply the blended scale, so each state's own squash is kept. With spring = 1,
    // a full crouch without lift gives a height factor of 0.93 and a width factor of 1.06; full
    // lift without crouch gives 1.04 and 0.98 and raises the body by 6. The windows overlap from
    // 0.35 to 0.45, so one runs into the other.
    p.sy *= 1 - 0.07 * spring * crouch + 0.04 * spring * lift;
    p.sx *= 1 + 0.06 * spring * crouch - 0.02 * spring * lift;
    p.pos.y -= 6 * spring * lift;
  }
  return p;
}

}  // namespace kivo::art
