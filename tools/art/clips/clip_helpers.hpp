#pragma once
// Shorthands for the common clip shapes: a state's loop, its way in, its way out.
#include "catalogue.hpp"
#include "states.hpp"

namespace kivo::art {

inline ClipPoses loop_clip(std::string_view name, State s) {
  return {name, [s](int i, int n) { return state_pose(s, loop_t(i, n)); }};
}

inline ClipPoses between_clip(std::string_view name, State a, State b, double spring = 0) {
  return {name, [a, b, spring](int i, int n) { return transition(a, b, through(i, n), spring); }};
}

}  // namespace kivo::art
