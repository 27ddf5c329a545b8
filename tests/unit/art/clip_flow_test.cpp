// Clips must meet where the renderer joins them: a state's way in ends where its loop begins, a loop
// wraps onto itself, and ways out and one-shots come back to the idle pose. Measured on the head rows,
// which follow the drawn head exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "generated_files.hpp"

namespace {

using nlohmann::json;

// Parsed once on first use and shared by all tests. Clip names used with it must exist, because
// operator[] on a const json object does not check for a missing key.
const json& table() {
  static const json t = [] {
    const auto bytes = kivo::test::read_bytes(kivo::test::generated_dir() / "web-data" / "head_table.json");
    return json::parse(bytes.begin(), bytes.end())["clips"];
  }();
  return t;
}

// A negative from_frame counts back from the end, so -1 on a clip of 12 frames picks frame 11. The
// first three values of a row are x, y and the angle in degrees. The head may move 8 px and turn 8
// degrees across a join.
void expect_meets(const std::string& from, int from_frame, const std::string& to, int to_frame) {
  const json& a = table()[from][from_frame < 0 ? table()[from].size() + from_frame : from_frame];
  const json& b = table()[to][to_frame];
  const double dist = std::hypot(a[0].get<double>() - b[0].get<double>(), a[1].get<double>() - b[1].get<double>());
  const double turn = std::abs(a[2].get<double>() - b[2].get<double>());
  EXPECT_LE(dist, 8.0) << from << " -> " << to << ": the head jumps " << dist << " px";
  EXPECT_LE(turn, 8.0) << from << " -> " << to << ": the head turns " << turn << " degrees at once";
}

TEST(ClipFlow, EntriesLeadIntoTheirLoops) {
  for (const char* s : {"typing", "peeking", "dancing", "browsing", "sleepy", "thinking", "magic_cast", "happy"}) {
    expect_meets(std::string(s) + "_start", -1, std::string(s) + "_loop", 0);
  }
  // The checks above cover the last frame of the way in. The two idle_loop lines below cover its
  // other end, where typing and lifted leave the idle pose.
  expect_meets("lifted_start", -1, "lifted_loop", 0);
  expect_meets("walk_start", -1, "walk_loop", 0);
  expect_meets("idle_loop", 0, "typing_start", 0);
  expect_meets("idle_loop", 0, "lifted_start", 0);
}

TEST(ClipFlow, TransitionsLandOnTheNextLoop) {
  const std::vector<std::pair<const char*, const char*>> pairs{
      {"typing_to_peeking", "peeking_loop"},   {"typing_to_dancing", "dancing_loop"},
      {"peeking_to_dancing", "dancing_loop"},  {"typing_to_cooldown", "cooldown_loop"},
      {"dancing_to_cooldown", "cooldown_loop"}, {"thinking_to_happy", "happy_loop"},
      {"magic_cast_to_happy", "happy_loop"}};
  // Each transition replaces the target's own way in, so it must end on the same frame 0 that a
  // way in would reach.
  for (const auto& [clip, loop] : pairs) expect_meets(clip, -1, loop, 0);
  expect_meets("typing_loop", 0, "typing_to_peeking", 0);
  expect_meets("magic_cast_loop", 0, "magic_cast_to_happy", 0);
}

TEST(ClipFlow, LoopsWrapSmoothly) {
  for (const auto& [clip, rows] : table().items()) {
    // The length test comes first so that size() - 5 cannot wrap around for a short name. Joining
    // frame -1 to frame 0 of the same clip is the wrap itself.
    if (clip.size() > 5 && clip.compare(clip.size() - 5, 5, "_loop") == 0) expect_meets(clip, -1, clip, 0);
  }
}

TEST(ClipFlow, ExitsAndOneShotsReturnToIdle) {
  // This list is not the one for the ways in: cooldown appears only here, and peeking only there.
  for (const char* s : {"typing", "dancing", "cooldown", "browsing", "sleepy", "thinking", "magic_cast", "happy"}) {
    expect_meets(std::string(s) + "_end", -1, "idle_loop", 0);
  }
  expect_meets("land_bounce", -1, "idle_loop", 0);
  expect_meets("walk_end", -1, "idle_loop", 0);
  for (const auto& [clip, rows] : table().items()) {
    if (clip.size() > 7 && clip.compare(clip.size() - 7, 7, "_single") == 0) {
      expect_meets(clip, -1, "idle_loop", 0);
      // One-shots start from idle as well as ending there. The waking clip is the exception, and
      // its start is checked against the sleeping loop below.
      if (clip != "sleepy_pop_wake_single") expect_meets("idle_loop", 0, clip, 0);
    }
  }
  // Waking up starts from the sleeping pose.
  expect_meets("sleepy_loop", 0, "sleepy_pop_wake_single", 0);
}

}  // namespace
