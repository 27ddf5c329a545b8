/*
 * Supplies the lifted, landing and walking clips; all but the landing come straight from the
 * shared loop and transition helpers.
 */
#include "clip_helpers.hpp"

namespace kivo::art {

namespace {

Pose land(int i, int n) {
  const double s = through(i, n);
  Pose p = mix(state_pose(State::Lifted, 0), state_pose(State::Idle, 0), window(s, 0, 0.3));
  const double squash = bump(s, 0.2, 0.6);
  const double rebound = bump(s, 0.55, 0.9);
  // Height and width change in opposite directions so the body seems to keep its volume: a full
  // squash alone gives 0.84 high and 1.12 wide.
  p.sy *= 1 - 0.16 * squash + 0.05 * rebound;
  p.sx *= 1 + 0.12 * squash - 0.03 * rebound;
  p.ear_l += 18 * squash - 8 * rebound;
  p.ear_r += 18 * squash - 8 * rebound;
  p.head.y += 4 * squash;
  if (squash > 0.4) p.face.eyes = Eyes::Squeeze;
  return p;
}

}  // namespace

std::vector<ClipPoses> motion_clips() {
  return {
      between_clip("lifted_start", State::Idle, State::Lifted),
      loop_clip("lifted_loop", State::Lifted),
      {"land_bounce", land},
      between_clip("walk_start", State::Idle, State::Walk),
      loop_clip("walk_loop", State::Walk),
      between_clip("walk_end", State::Walk, State::Idle),
  };
}

}  // namespace kivo::art
