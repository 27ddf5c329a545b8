/*
 * Joins two tables by clip name: the list here gives frame count, rate and looping, while the
 * registry holds the pose functions that four clip families supply. clip_pose() looks a name up in
 * both and passes the listed frame count on to the function, so a clip must appear in both under
 * the same spelling to be drawn. Both tables are built on first use and stay unchanged afterwards.
 */
#include "catalogue.hpp"

#include <map>
#include <string>

#include "states.hpp"

namespace kivo::art {

// Fields are name, frames, frames per second and loop, so idle_loop lasts 24 / 10 = 2.4 seconds.
// The list lives until the program ends, which keeps pointers from find_clip() valid.
const std::vector<ClipInfo>& catalogue() {
  static const std::vector<ClipInfo> all{
      {"idle_loop", 24, 10, true},           {"fidget_single", 16, 14, false},
      {"pat_single", 14, 22, false},         {"poke_cheek_single", 16, 18, false},
      {"tail_flick_single", 16, 18, false},  {"dizzy_single", 18, 16, false},
      {"lifted_start", 4, 24, false},        {"lifted_loop", 16, 18, true},
      {"land_bounce", 8, 22, false},         {"walk_start", 4, 24, false},
      {"walk_loop", 16, 18, true},           {"walk_end", 5, 24, false},
      {"edge_peek_single", 20, 15, false},   {"inspire_nod_single", 16, 18, false},
      {"combo_cheer_single", 20, 18, false}, {"sleepy_pop_wake_single", 18, 16, false},
      {"wave_hello_single", 24, 16, false},  {"stretch_break_single", 28, 14, false},
      {"sip_cocoa_single", 36, 14, false},   {"groom_ear_single", 22, 14, false},
      {"waiting_perk_loop", 24, 10, true},   {"console_concern_single", 24, 14, false},
      {"typing_start", 6, 28, false},        {"typing_loop", 16, 22, true},
      {"typing_end", 6, 26, false},          {"peeking_start", 8, 24, false},
      {"typing_to_peeking", 6, 26, false},   {"peeking_loop", 32, 8, true},
      {"peeking_listen_loop", 32, 8, true},  {"peeking_rest_loop", 32, 8, true},
      {"peeking_magic_loop", 32, 18, true},  {"peeking_end", 7, 24, false},
      {"peeking_to_dancing", 6, 24, false},  {"typing_to_dancing", 6, 24, false},
      {"dancing_start", 6, 24, false},       {"dancing_loop", 16, 22, true},
      {"dancing_end", 6, 24, false},         {"typing_to_cooldown", 5, 24, false},
      {"dancing_to_cooldown", 6, 24, false}, {"cooldown_loop", 12, 18, true},
      {"cooldown_end", 5, 24, false},        {"browsing_start", 6, 24, false},
      {"browsing_loop", 16, 14, true},       {"browsing_end", 6, 28, false},
      {"sleepy_start", 6, 20, false},        {"sleepy_loop", 24, 8, true},
      {"sleepy_end", 6, 26, false},          {"thinking_start", 6, 24, false},
      {"thinking_loop", 16, 20, true},       {"thinking_end", 6, 24, false},
      {"magic_cast_start", 6, 24, false},    {"magic_cast_loop", 20, 20, true},
      {"magic_cast_end", 6, 24, false},      {"magic_cast_to_happy", 5, 24, false},
      {"thinking_to_happy", 5, 24, false},   {"happy_start", 6, 24, false},
      {"happy_loop", 16, 20, true},          {"happy_end", 6, 24, false},
  };
  return all;
}

const ClipInfo* find_clip(std::string_view name) {
  for (const auto& c : catalogue()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

int total_frames() {
  int n = 0;
  for (const auto& c : catalogue()) n += c.frames;
  return n;
}

namespace {
// std::less<> lets find() compare a string_view with the keys directly, without building a
// std::string.
const std::map<std::string, PoseFn, std::less<>>& registry() {
  static const auto table = [] {
    std::map<std::string, PoseFn, std::less<>> m;
    // emplace() keeps the entry already there, so if two families register the same name the
    // earlier group wins.
    for (auto&& group : {state_clips(), ledge_clips(), reaction_clips(), motion_clips()}) {
      for (const auto& c : group) m.emplace(std::string(c.name), c.fn);
    }
    return m;
  }();
  return table;
}
}  // namespace

Pose clip_pose(std::string_view name, int index) {
  const ClipInfo* info = find_clip(name);
  const auto& reg = registry();
  auto it = reg.find(name);
  // A name found in just one table also gets the idle pose. The null test has to come before
  // info->frames is read.
  if (info == nullptr || it == reg.end()) return state_pose(State::Idle, 0);
  return it->second(index, info->frames);
}

}  // namespace kivo::art
