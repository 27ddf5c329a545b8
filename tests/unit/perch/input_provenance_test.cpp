/*
 * Feeds a simulated input source with two event counters, one for the hardware and one for the
 * combined session, and checks how the code tells real input from injected input. InputProvenance
 * and ClickTracker both work on differences, so a first reading has to come before a result can.
 * The remaining tests cover the pointer snapshot and a click read whose permit has run out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "perch/input_provenance.hpp"
#include "perch/observation_permit.hpp"
#include "platform/sim/sim_input.hpp"

namespace kivo::window_perch {
namespace {

using platform::CounterSource;
using namespace std::chrono_literals;

struct Provenance : ::testing::Test {
  platform::sim::SimInput input;
  InputProvenance counters;
  // n real key presses: counted in both states.
  void hardware_keys(std::uint32_t n) { input.add_events(platform::kKeyDown, n); }
  // n injected key presses: counted only in the combined session.
  void injected_keys(std::uint32_t n) {
    const auto c = input.event_count(CounterSource::CombinedSession, platform::kKeyDown);
    // Raising only the combined counter makes the event look injected. After 3 real and 2 injected
    // presses the hardware counter is up by 3 and the combined one by 5, which poll reports as 3
    // and 2.
    input.set_count(CounterSource::CombinedSession, platform::kKeyDown, c + n);
  }
};

TEST_F(Provenance, SeparatesHandsFromSoftware) {
  hardware_keys(40);
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{0, 0})) << "the first call only takes a reading";
  hardware_keys(3);
  injected_keys(2);
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{3, 2}));
  injected_keys(5);
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{0, 5}));
  input.add_events(platform::kLeftMouseDown, 1);
  input.add_events(platform::kRightMouseDown, 1);
  // Left and right mouse presses add to the same sum as keys: 1 + 1 gives 2.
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
  // The answer is ignored; the call moves the stored reading to 0xFFFFFFFE. Four more presses wrap
  // the counter to 2, and the unsigned difference is still 4.
  counters.poll(input);
  hardware_keys(4);
  EXPECT_EQ(counters.poll(input), (ProvenanceDeltas{4, 0}));
}

TEST_F(Provenance, PointerSnapshot) {
  input.set_pointer({300, 200});
  input.set_button(0, true);
  input.set_modifier_flags(platform::kFlagOption | platform::kFlagShift);
  auto s = current_pointer_snapshot_with_provenance(input);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->x, 300);
  EXPECT_TRUE(s->left_down);
  EXPECT_FALSE(s->right_down);
  EXPECT_TRUE(s->option_held);
  // One coordinate that is not a number voids the whole snapshot.
  input.set_pointer({std::nan(""), 1});
  EXPECT_FALSE(current_pointer_snapshot_with_provenance(input));
}

TEST_F(Provenance, NewClicks) {
  ClickTracker tracker;
  input.set_pointer({50, 60});
  input.add_events(platform::kLeftMouseDown, 3);
  EXPECT_FALSE(new_click_position(input, tracker)) << "the first reading after the tracker was reset";
  EXPECT_TRUE(tracker.valid);
  input.add_events(platform::kLeftMouseDown, 2);
  EXPECT_EQ(new_click_position(input, tracker), (ScreenPoint{50, 60})) << "two clicks report one";
  EXPECT_FALSE(new_click_position(input, tracker));
  // 64 clicks between two readings are taken for a counter jump, not for clicks.
  input.add_events(platform::kLeftMouseDown, 64);
  EXPECT_FALSE(new_click_position(input, tracker));
  // Injected clicks do not count.
  input.set_count(CounterSource::CombinedSession, platform::kLeftMouseDown, 1000);
  EXPECT_FALSE(new_click_position(input, tracker));
}

TEST_F(Provenance, NewClickReaderRespectsAnExpiredPermit) {
  support::ManualClock clock;
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Already valid at count 0, so the one click below would be reported if the read were allowed.
  ClickTracker tracker{true, 0};
  input.add_events(platform::kLeftMouseDown, 1);
  ObservationPermit::issue(generation).probe(clock, clock.now() + 45ms, [&] {
    // Moving the shared generation on makes the running permit stale before the read, although its
    // 45 ms deadline has not passed.
    generation->fetch_add(1);
    EXPECT_FALSE(new_click_position(input, tracker));
    return 0;
  });
  EXPECT_EQ(tracker, (ClickTracker{true, 0})) << "nothing read, the tracker unchanged";
}

}  // namespace
}  // namespace kivo::window_perch
