/*
 * Poses for the one-shot reactions. All but sleepy_pop_wake begin with the idle pose, turn the
 * frame into a progress t, derive a few curves from it and use those to scale the offsets of
 * single parts. Numbers can blend smoothly, but eyes and mouths are picked from fixed sets, so
 * they switch where a curve or t passes a threshold. Fields set outright, such as a tilt built up
 * from 2.6, do not follow a change to the idle pose.
 */
#include "clip_helpers.hpp"

namespace kivo::art {

namespace {

// How far into its gesture a one-shot is: 0 on the idle pose at both ends.
double envelope(double t, double in = 0.16, double out = 0.84) {
  return window(t, 0, in) * (1 - window(t, out, 1));
}

Pose base() { return state_pose(State::Idle, 0); }

Pose fidget(int i, int n) {
  const double t = shot(i, n), e = envelope(t);
  Pose p = base();
  const double look = std::sin(2 * kPi * window(t, 0.1, 0.9));
  p.face.look = {-look * e, 0.1 * e};
  p.head.x = -3 * look * e;
  p.tilt += -5 * look * e;
  // The four time spans do not overlap, so the feet step in turn: left, right, left, right.
  p.foot_l = 3 * bump(t, 0.2, 0.35) + 3 * bump(t, 0.55, 0.7);
  p.foot_r = 3 * bump(t, 0.38, 0.52) + 3 * bump(t, 0.72, 0.86);
  p.lean = 2.5 * std::sin(4 * kPi * t) * e;
  p.paw_l = p.paw_l + Vec{-2, -3} * bump(t, 0.3, 0.7);
  p.ear_l = 8 * bump(t, 0.15, 0.3);
  p.ear_r = 8 * bump(t, 0.6, 0.75);
  p.face.mouth = e > 0.5 ? Mouth::Wavy : Mouth::Smile;
  return p;
}

Pose pat(int i, int n) {
  const double t = shot(i, n);
  const double press = bump(t, 0.0, 0.55);
  // Starts at 0.5, shortly before the press ends at 0.55, so the head springs back without a pause
  // between the two.
  const double rebound = bump(t, 0.5, 0.85);
  Pose p = base();
  p.head.y = 6 * press - 2 * rebound;
  p.sy = 1 - 0.07 * press + 0.03 * rebound;
  p.sx = 1 + 0.05 * press;
  p.ear_l = p.ear_r = 26 * press;
  p.ear_len = 1 - 0.08 * press;
  const double e = envelope(t, 0.08, 0.86);
  if (e > 0.3) {
    p.face.eyes = Eyes::Happy;
    p.face.mouth = Mouth::Open;
    p.face.mouth_open = 0.3;
  }
  p.face.blush = 0.55 + 0.45 * e;
  p.heart = e;
  p.fx_phase = t;
  p.tail = p.tail + Vec{6 * std::sin(6 * kPi * t), 0} * e;
  p.tail_bend = 10 * std::sin(6 * kPi * t) * e;
  return p;
}

Pose poke_cheek(int i, int n) {
  const double t = shot(i, n);
  const double hit = bump(t, 0.05, 0.45);
  const double e = envelope(t, 0.06, 0.85);
  Pose p = base();
  p.head.x = -4 * hit;
  // The head is knocked one way by the hit and then swings a little past its rest position the
  // other way.
  p.tilt = 2.6 - 12 * hit + 4 * bump(t, 0.45, 0.75);
  p.lean = -3 * hit;
  p.ear_r = -10 * hit;
  p.ear_l = 10 * hit;
  // Tested before the envelope, which would otherwise bring on the grin while the poke is still
  // landing.
  if (t > 0.06 && t < 0.42) {
    p.face.eyes = Eyes::Squeeze;
    p.face.mouth = Mouth::Small;
    p.face.mouth_open = 0.6;
  } else if (e > 0.3) {
    p.face.eyes = Eyes::Happy;
    p.face.mouth = Mouth::Grin;
    p.face.mouth_open = 0.4;
  }
  p.face.blush = 0.55 + 0.45 * e;
  p.paw_r = p.paw_r + Vec{4, -8} * bump(t, 0.45, 0.8);  // a giggle behind the paw
  return p;
}

Pose tail_flick(int i, int n) {
  const double t = shot(i, n);
  const double e = envelope(t, 0.1, 0.88);
  Pose p = base();
  const double sweep = std::sin(2 * kPi * window(t, 0.05, 0.85));
  // The tip swings between x = -82 and x = -30 around -56. Using the absolute value raises it by
  // 10 at either extreme, so it follows an arc.
  p.tail = lerp(p.tail, Vec{-56 + 26 * sweep, -98 - 10 * std::abs(sweep)}, e);
  p.tail_bend = 22 * sweep * e;
  p.face.look = {-0.9 * e, 0.2 * e};
  p.turn = -0.35 * e;
  p.head.x = -2 * e;
  p.tilt = 2.6 - 6 * e;
  p.face.eyes = e > 0.5 ? Eyes::Wide : Eyes::Open;
  p.face.mouth = e > 0.5 ? Mouth::Small : Mouth::Smile;
  p.face.mouth_open = 0.4;
  p.ear_l = -6 * e;
  return p;
}

Pose dizzy(int i, int n) {
  // Spins round once (frames 5 to 9 show the back), then wobbles with swirly eyes.
  const double t = shot(i, n);
  Pose p = base();
  double turn = 0;
  bool back = false;
  // The spin counts frames, not t, so it relies on the 18 frames in the catalogue; another count
  // would shift it against the wobble. Turn goes 1/3, 2/3, 1 on frames 2 to 4, the back view
  // follows, and frames 10 and 11 return through -2/3 and -1/3 to 0.
  if (i >= 2 && i <= 4) turn = (i - 1) / 3.0;
  if (i >= 5 && i <= 9) back = true;
  if (i >= 10 && i <= 11) turn = -1 + (i - 9) / 3.0;
  p.turn = turn;
  p.back = back;
  const double wob = envelope(t, 0.1, 0.8);
  p.lean = 7 * std::sin(t * 5 * kPi) * wob;
  p.tilt = -9 * std::sin(t * 5 * kPi + 1) * wob;
  p.pos.x = 4 * std::sin(t * 5 * kPi) * wob;
  p.face.eyes = i >= 1 ? Eyes::Spiral : Eyes::Open;
  p.face.look = {t * 6, 0};
  p.face.mouth = Mouth::Wavy;
  // Overrides the spiral eyes on the last two frames, 16 and 17.
  if (i >= 16) {
    p.face.eyes = Eyes::Closed;
    p.face.mouth = Mouth::Smile;
  }
  p.dizzy = window(t, 0.05, 0.3) * (1 - window(t, 0.8, 1));
  p.fx_phase = t * 2;
  p.ear_l = 14 * wob;
  p.ear_r = 6 * wob;
  p.tail_bend = 14 * std::sin(t * 6 * kPi) * wob;
  return p;
}

Pose inspire_nod(int i, int n) {
  const double t = shot(i, n);
  const double idea = bump(t, 0.0, 0.5);
  // Two sine cycles give two nods. Cutting off the negative halves lets the head rest between them
  // instead of swinging upwards.
  const double nods = std::max(0.0, std::sin(4 * kPi * window(t, 0.35, 0.9)));
  Pose p = base();
  p.head.y = -3 * idea + 4 * nods;
  p.tilt = 2.6 + 5 * nods;
  p.ear_l = p.ear_r = -10 * idea;
  p.face.eyes = t < 0.35 ? Eyes::Wide : Eyes::Happy;
  if (t > 0.92) p.face.eyes = Eyes::Open;
  p.face.look = {0, -0.8 * idea};
  p.face.mouth = t < 0.35 ? Mouth::Small : Mouth::Smile;
  p.face.mouth_open = 0.5;
  p.sparkle = 0.6 * idea;
  p.fx_phase = t;
  p.paw_r = p.paw_r + Vec{6, -22} * idea;  // a raised finger: "got it"
  return p;
}

Pose combo_cheer(int i, int n) {
  const double t = shot(i, n);
  // Two crouches: a full one for the take-off and a weaker one, at 0.8, for the landing. Both
  // overlap the time in the air slightly, so the squash runs into the jump.
  const double crouch = bump(t, 0.0, 0.2) + bump(t, 0.55, 0.7) * 0.8;
  const double air = bump(t, 0.15, 0.6);
  const double e = envelope(t, 0.1, 0.85);
  Pose p = base();
  p.pos.y = -26 * air;
  p.sy = 1 - 0.09 * crouch + 0.06 * air;
  p.sx = 1 + 0.07 * crouch - 0.03 * air;
  // The sine has opposite signs for the two paws, so one goes up while the other comes down.
  p.paw_l = lerp(p.paw_l, Vec{-30, -86 - 6 * std::sin(8 * kPi * t)}, e);
  p.paw_r = lerp(p.paw_r, Vec{30, -86 + 6 * std::sin(8 * kPi * t)}, e);
  p.foot_l = p.foot_r = 4 * air;
  if (e > 0.25) {
    p.face.eyes = Eyes::Happy;
    p.face.mouth = Mouth::Grin;
    p.face.mouth_open = 0.8;
  }
  p.face.blush = 0.55 + 0.45 * e;
  p.ear_l = p.ear_r = -10 * e;
  p.tail = p.tail + Vec{-6, -6} * e;
  p.tail_bend = 14 * std::sin(6 * kPi * t) * e;
  p.sparkle = e;
  p.fx_phase = t;
  return p;
}

Pose sleepy_pop_wake(int i, int n) {
  const double t = shot(i, n);
  Pose asleep = state_pose(State::Sleepy, 0);
  // Blends from asleep to idle early in the clip. The jolt below adds to or multiplies the blended
  // values, so it works on whatever mixture the frame has.
  Pose p = mix(asleep, base(), window(t, 0.22, 0.35));
  const double jolt = bump(t, 0.22, 0.5);
  p.pos.y -= 9 * jolt;
  p.sy *= 1 + 0.06 * jolt;
  p.ear_l -= 16 * jolt;
  p.ear_r -= 16 * jolt;
  p.ear_len += 0.08 * jolt;
  p.zzz = 1 - window(t, 0.15, 0.25);
  // Up to t = 0.25 the face is left as the blend made it; from here the startled look replaces it
  // until 0.55.
  if (t >= 0.25 && t < 0.55) {
    p.face.eyes = Eyes::Wide;
    p.face.mouth = Mouth::Small;
    p.face.mouth_open = 0.8;
  } else if (t >= 0.55) {
    // Blinks the sleep away, then a small shake of the head.
    p.face.open = 1 - 0.9 * bump(t, 0.58, 0.68);
    p.tilt += 6 * std::sin(6 * kPi * window(t, 0.7, 0.95));
  }
  p.fx_phase = t;
  return p;
}

Pose wave_hello(int i, int n) {
  const double t = shot(i, n);
  const double e = envelope(t, 0.18, 0.82);
  Pose p = base();
  // Three full waves that start and end at 0, so the paw is centred when it rises and when it
  // drops.
  const double w = std::sin(6 * kPi * window(t, 0.15, 0.85));
  p.paw_r = lerp(p.paw_r, Vec{30 + 6 * w, -94 - 2 * std::abs(w)}, e);
  p.lean = -2 * e;
  p.tilt = 2.6 + 6 * e + 2 * w * e;
  p.face.eyes = e > 0.4 ? Eyes::Happy : Eyes::Open;
  p.face.mouth = e > 0.4 ? Mouth::Open : Mouth::Smile;
  p.face.mouth_open = 0.4;
  p.face.blush = 0.55 + 0.3 * e;
  p.tail = p.tail + Vec{5 * std::sin(8 * kPi * t), 0} * e;
  p.tail_bend = 10 * std::sin(8 * kPi * t) * e;
  p.ear_r = -6 * e;
  return p;
}

Pose stretch_break(int i, int n) {
  const double t = shot(i, n);
  const double reach = window(t, 0.08, 0.35) * (1 - window(t, 0.62, 0.8));
  const double shake = bump(t, 0.78, 0.96);
  Pose p = base();
  p.paw_l = lerp(p.paw_l, Vec{-47, -138}, reach);
  p.paw_r = lerp(p.paw_r, Vec{47, -138}, reach);
  // A flag cannot blend, so the arms change to the back once the paws are about a third of the way
  // up, and return on the way down.
  p.arms_back = reach > 0.35;
  p.sy = 1 + 0.07 * reach - 0.04 * bump(t, 0.0, 0.1);
  p.sx = 1 - 0.04 * reach;
  p.head.y = -2 * reach;
  p.tilt = 2.6 - 4 * reach * std::sin(2 * kPi * window(t, 0.3, 0.6));
  p.ear_l = p.ear_r = 16 * reach;
  // While the reach is strong this branch wins; the happy eyes come only after it has faded, and
  // stop just before the end.
  if (reach > 0.4) {
    p.face.eyes = Eyes::Squeeze;
    p.face.mouth = Mouth::Open;
    p.face.mouth_open = reach;
  } else if (t > 0.6 && t < 0.97) {
    p.face.eyes = Eyes::Happy;
  }
  p.lean = 5 * std::sin(6 * kPi * t) * shake;
  p.tail = p.tail + Vec{0, -10} * reach;
  p.foot_l = p.foot_r = 2 * reach;
  return p;
}

Pose sip_cocoa(int i, int n) {
  const double t = shot(i, n);
  const double out = window(t, 0.02, 0.16) * (1 - window(t, 0.86, 0.98));
  // Two sips, the second a little lower. Their time spans do not overlap, so the sum does not lift
  // the mug beyond one full sip.
  const double up = bump(t, 0.2, 0.5) + bump(t, 0.52, 0.8) * 0.9;
  Pose p = base();
  p.prop = Prop::Mug;
  p.prop_open = out;
  p.prop_t = up;
  const Vec hold_l{-8, -42}, hold_r{8, -42};
  const Vec sip_l{-7, -84}, sip_r{7, -84};
  // The inner step brings the paw from rest to the mug, the outer one from there to the mouth.
  // With up at 0 the paws simply hold the mug at y = -42; a full sip takes them to -84.
  p.paw_l = lerp(lerp(p.paw_l, hold_l, out), sip_l, up);
  p.paw_r = lerp(lerp(p.paw_r, hold_r, out), sip_r, up);
  p.head.y = 1.5 * up;
  p.tilt = 2.6 - 4 * up;
  if (up > 0.5) {
    p.face.eyes = Eyes::Closed;
  } else if (out > 0.5) {
    p.face.eyes = Eyes::Happy;
    p.face.blush = 1;
  }
  // Steam shows while the mug is out and fades as it is raised.
  p.steam = out * (1 - up);
  p.heart = bump(t, 0.8, 0.98) * 0.6;
  p.fx_phase = t * 3;
  p.tail_bend = 6 * std::sin(4 * kPi * t) * out;
  return p;
}

Pose groom_ear(int i, int n) {
  const double t = shot(i, n);
  const double e = envelope(t, 0.15, 0.82);
  Pose p = base();
  const double rub = std::sin(8 * kPi * window(t, 0.15, 0.82));
  p.tilt = 2.6 - 16 * e;
  p.head.x = -3 * e;
  // The paw rubs the ear from beside the head; the arm passes behind the cheek.
  p.paw_l = lerp(p.paw_l, Vec{-44 + 3 * rub, -128 + 5 * rub}, e);
  p.arms_back = e > 0.35;
  // Uses the same rub value as the paw, so the ear moves along with it.
  p.ear_l = 24 * e + 8 * rub * e;
  p.ear_len = 1 - 0.1 * e;
  if (e > 0.4) {
    p.face.eyes = Eyes::Closed;
    p.face.mouth = Mouth::Smile;
  }
  p.face.blush = 0.55 + 0.3 * e;
  p.tail_bend = 5 * std::sin(4 * kPi * t) * e;
  return p;
}

Pose console_concern(int i, int n) {
  const double t = shot(i, n);
  const double e = envelope(t, 0.15, 0.85);
  // Rises once and does not fall back, so worry gives way to comfort for good. At a full envelope
  // the ears go from 22 + 4 = 26 down to 4.
  const double reassure = window(t, 0.6, 0.75);
  Pose p = base();
  p.paw_l = lerp(p.paw_l, Vec{-6, -52}, e);
  p.paw_r = lerp(p.paw_r, Vec{7, -50}, e);
  p.tilt = 2.6 + 8 * e * (1 - reassure) - 4 * bump(t, 0.7, 0.85);
  p.head.y = 2 * e;
  p.face.brow = 0.9 * e * (1 - reassure);
  p.face.look = {0, -0.3 * e};
  p.face.open = 1;
  // Needs the envelope as well, because reassure stays high to the end and the eyes should be open
  // again when the gesture fades.
  p.face.eyes = reassure > 0.5 && e > 0.3 ? Eyes::Happy : Eyes::Open;
  p.face.mouth = reassure > 0.5 ? Mouth::Smile : Mouth::Wavy;
  p.face.blush = 0.55 + 0.3 * e;
  p.ear_l = p.ear_r = 22 * e * (1 - reassure) + 4 * e;
  p.sweat = e * (1 - reassure);
  p.tail = lerp(p.tail, Vec{-40, -60}, e * (1 - reassure));
  return p;
}

}  // namespace

std::vector<ClipPoses> reaction_clips() {
  return {
      {"fidget_single", fidget},
      {"pat_single", pat},
      {"poke_cheek_single", poke_cheek},
      {"tail_flick_single", tail_flick},
      {"dizzy_single", dizzy},
      {"inspire_nod_single", inspire_nod},
      {"combo_cheer_single", combo_cheer},
      {"sleepy_pop_wake_single", sleepy_pop_wake},
      {"wave_hello_single", wave_hello},
      {"stretch_break_single", stretch_break},
      {"sip_cocoa_single", sip_cocoa},
      {"groom_ear_single", groom_ear},
      {"console_concern_single", console_concern},
  };
}

}  // namespace kivo::art
