/*
 * Builds the table of named clips for the motion states, pairing each name with a function that
 * gives the pose for frame `i` of `n`. Nearly all entries come from helpers that take states:
 * loops play one state, transitions join two, and exits are transitions whose target is fixed to
 * Idle. Only the waiting loop is posed by hand, starting from a frozen idle pose. Ledge, Lifted
 * and Walk have no entry in this table.
 */
#include "clip_helpers.hpp"

namespace kivo::art {

namespace {

// Idle is sampled at phase 0 for every frame, so its breathing and blink stay out and fields not
// overwritten here hold still. All the movement comes from `t`, which stops one step short of 1:
// with n = 24 the last frame has t = 23/24, and frame 0 follows without a repeated pose.
Pose waiting_perk(int i, int n) {
  const double t = loop_t(i, n);
  Pose p = state_pose(State::Idle, 0);
  const double w = wave(t);
  p.head = {0, -2 - 1.5 * std::abs(w)};
  p.tilt = 6 * std::sin(2 * kPi * t);
  // The ears twitch in separate windows, left early and right late, so they never move together.
  p.ear_l = -10 + 3 * bump(t, 0.1, 0.3);
  p.ear_r = -10 + 3 * bump(t, 0.6, 0.8);
  p.ear_len = 1.06;
  p.face.eyes = Eyes::Wide;
  p.face.look = {0.5 * std::sin(2 * kPi * t), -0.2};
  p.face.mouth = Mouth::Small;
  p.face.mouth_open = 0.3;
  p.paw_l = {-8, -30};
  p.paw_r = {8, -30};
  p.sy = 1 + 0.012 * std::abs(w);
  // 4 pi gives two tail swings per loop. The multiple of 2 pi must stay whole, or the tail would
  // jump where the loop restarts.
  p.tail = {-54 + 7 * std::sin(4 * kPi * t), -90};
  p.tail_bend = 10 * std::sin(4 * kPi * t);
  return p;
}

// The closing pose of a loop that is cut short by an exit: finish what the paws are doing, then settle.
ClipPoses exit_clip(std::string_view name, State s) {
  return between_clip(name, s, State::Idle);
}

}  // namespace

std::vector<ClipPoses> state_clips() {
  return {
      loop_clip("idle_loop", State::Idle),
      {"waiting_perk_loop", waiting_perk},
      between_clip("typing_start", State::Idle, State::Typing),
      loop_clip("typing_loop", State::Typing),
      exit_clip("typing_end", State::Typing),
      between_clip("typing_to_dancing", State::Typing, State::Dancing, 1),
      between_clip("typing_to_cooldown", State::Typing, State::Cooldown),
      between_clip("dancing_start", State::Idle, State::Dancing, 1),
      loop_clip("dancing_loop", State::Dancing),
      exit_clip("dancing_end", State::Dancing),
      between_clip("dancing_to_cooldown", State::Dancing, State::Cooldown),
      loop_clip("cooldown_loop", State::Cooldown),
      exit_clip("cooldown_end", State::Cooldown),
      between_clip("browsing_start", State::Idle, State::Browsing),
      loop_clip("browsing_loop", State::Browsing),
      exit_clip("browsing_end", State::Browsing),
      between_clip("sleepy_start", State::Idle, State::Sleepy),
      loop_clip("sleepy_loop", State::Sleepy),
      exit_clip("sleepy_end", State::Sleepy),
      between_clip("thinking_start", State::Idle, State::Thinking),
      loop_clip("thinking_loop", State::Thinking),
      exit_clip("thinking_end", State::Thinking),
      between_clip("thinking_to_happy", State::Thinking, State::Happy, 1),
      between_clip("magic_cast_start", State::Idle, State::Magic, 0.6),
      loop_clip("magic_cast_loop", State::Magic),
      exit_clip("magic_cast_end", State::Magic),
      between_clip("magic_cast_to_happy", State::Magic, State::Happy, 1),
      between_clip("happy_start", State::Idle, State::Happy, 1),
      loop_clip("happy_loop", State::Happy),
      exit_clip("happy_end", State::Happy),
  };
}

}  // namespace kivo::art
