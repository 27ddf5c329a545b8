#pragma once
// One drawing of the fox, as numbers: every clip is a function from frame time to Pose.
#include "face.hpp"
#include "geom.hpp"

namespace kivo::art {

enum class Prop { None, Notebook, Tablet, Wand, Mug, Book, Flask };

struct Pose {
  Vec pos;                 // ground anchor offset from (94, 196)
  double sx = 1, sy = 1;   // squash and stretch about the anchor
  double lean = 0;         // degrees, about the anchor
  Vec head;                // head point offset from its resting place on the neck
  double tilt = 0;         // head angle in degrees, on top of the lean
  double turn = 0;         // face turned towards +x (1) or -x (-1)
  double ear_l = 0, ear_r = 0;  // degrees, positive swings the ear outwards
  double ear_len = 1;
  FaceSpec face;
  Vec paw_l{-10, -27}, paw_r{10, -27};  // paw centres in body space
  double foot_l = 0, foot_r = 0;        // feet lifted by this many pixels
  Vec tail{-50, -88};                   // tail tip in body space
  double tail_bend = 0;                 // sideways bulge of the tail
  Prop prop = Prop::None;
  double prop_t = 0;       // prop-specific phase (page turn, pour, wand swirl)
  double prop_open = 1;    // how far the prop is shown (0 = put away)
  double quill = 0;        // a quill in the right (> 0) or left (< 0) paw, by visibility
  // Small drawn effects, by strength.
  double zzz = 0, sweat = 0, notes = 0, sparkle = 0, dizzy = 0, think = 0, heart = 0, steam = 0;
  double fx_phase = 0;     // 0..1 phase of the effects, for looping motion
  bool ledge = false;      // peeking over a rim: the face is clipped at the rim line
  bool above_rim = false;  // on a rim clip but standing clear of it: the body is not cut at the rim
  bool back = false;       // turned away: no face shows
  bool arms_back = false;  // arms reach up behind the head (stretching) instead of in front of it
};

Pose mix(const Pose& a, const Pose& b, double t);

// Resting position of the head point in body space, and the rim line for perched frames.
constexpr double kAnchorX = 94;
constexpr double kAnchorY = 196;
constexpr double kNeckY = -105;
constexpr double kLedgeY = 178;

}  // namespace kivo::art
