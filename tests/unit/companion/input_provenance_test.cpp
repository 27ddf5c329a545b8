/*
 * Checks how input made by hand is told from input made by software. Two simulated counters are
 * compared: the hardware state counts real events only, the combined session counts both kinds. A
 * poll reports the steps since the previous poll as a pair, real first and injected second, so a
 * poll must come first to set the baseline. The pointer test uses one snapshot instead of
 * counters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "companion/input_provenance.hpp"
#include "platform/sim/sim_input.hpp"

namespace kivo::companion_activity {
namespace {

using platform::CounterSource;

struct Provenance : ::testing::Test {
  platform::sim::SimInput input;
  InputProvenance counters;
  // n real key presses: counted in both states.
  void hardware_keys(std::uint32_t n) { input.add_events(platform::kKeyDown, n); }
  // n injected key presses: counted only in the combined session.
  void injected_keys(std::uint32_t n) {
    const auto c = input.event_count(CounterSource::CombinedSession, platform::kKeyDown);
    input.set_count(CounterSource::CombinedSession, platform::kKeyDown, c + n);
  }
};

TEST_F(Provenance, SeparatesHandsFromSoftware) {
  hardware_keys(40);
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{0, 0})) << "the first call only takes a reading";
  hardware_keys(3);
  injected_keys(2);
  // Hardware moved by 3 and the combined session by 5, so 2 were injected.
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{3, 2}));
  injected_keys(5);
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{0, 5}));
  input.add_events(platform::kLeftMouseDown, 1);
  input.add_events(platform::kRightMouseDown, 1);
  // Different kinds of event are added up: one left and one right press make 2.
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{2, 0}));
}

TEST_F(Provenance, CounterJumpsCountAsNothing) {
  counters.poll(input);
  hardware_keys(500);  // a reset of the counters
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{0, 0}));
  injected_keys(200);
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{0, 0}));
  // Counters that wrap past 2^32 still give the small step.
  input.set_count(CounterSource::HardwareState, platform::kKeyDown, 0xFFFFFFFEu);
  input.set_count(CounterSource::CombinedSession, platform::kKeyDown, 0xFFFFFFFEu);
  // This poll sees a huge jump too, yet it must still move the baseline, or the next one could not
  // give 4.
  counters.poll(input);
  // 0xFFFFFFFE plus 4 wraps to 2, and the unsigned difference is still 4.
  hardware_keys(4);
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{4, 0}));
}

TEST_F(Provenance, PointerSnapshotTellsAnInjectedPressFromAReadOne) {
  input.set_pointer({300, 200});
  // Shift is set as well, and only Option shows in the snapshot.
  input.set_modifier_flags(platform::kFlagOption | platform::kFlagShift);
  input.set_button(0, true, /*synthetic=*/true);
  auto s = current_pointer_snapshot_with_provenance(input);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (PointerSnapshot{300, 200, true, false, false, true})) << "an agent's press is down, not by hand";
  input.set_button(0, true);
  input.set_button(1, true);
  input.set_modifier_flags(0);
  EXPECT_EQ(current_pointer_snapshot_with_provenance(input), (PointerSnapshot{300, 200, true, true, true, false}));
  input.set_pointer({std::nan(""), 1});
  EXPECT_FALSE(current_pointer_snapshot_with_provenance(input));
}

}  // namespace
}  // namespace kivo::companion_activity
