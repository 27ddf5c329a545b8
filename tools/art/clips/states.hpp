#pragma once
// The resting pose of every motion state as a function of its loop phase. A state's loop starts at phase 0,
// and the transitions into and out of it blend towards phase 0, so clips meet without a jump.
#include "../core/pose.hpp"

namespace kivo::art {

enum class State { Idle, Typing, Ledge, Dancing, Cooldown, Browsing, Sleepy, Thinking, Magic, Happy, Lifted, Walk };

// t: loop phase, one cycle per unit.
Pose state_pose(State s, double t);

// Phase of frame `i` of `n` in a loop.
inline double loop_t(int i, int n) { return double(i) / n; }
// Progress of frame `i` of `n` in a transition that neither repeats the frame before it nor the one after.
inline double through(int i, int n) { return double(i + 1) / (n + 1); }
// Progress of frame `i` of `n` in a one-shot that starts on the idle pose.
inline double shot(int i, int n) { return double(i) / n; }

// A transition from state a to b, with a crouch-and-spring arc on the way.
Pose transition(State a, State b, double s, double spring = 0);

}  // namespace kivo::art
