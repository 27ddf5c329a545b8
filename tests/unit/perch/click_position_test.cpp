#include <gtest/gtest.h>

#include "perch/click_position.hpp"
#include "perch/observation_permit.hpp"
#include "platform/sim/sim_input.hpp"

namespace kivo::window_perch {
namespace {

using platform::CounterSource;
using namespace std::chrono_literals;

struct Provenance : ::testing::Test {
  platform::sim::SimInput input;
};

TEST_F(Provenance, NewClicks) {
  ClickTracker tracker;
  input.set_pointer({50, 60});
  input.add_events(platform::kLeftMouseDown, 3);
  EXPECT_FALSE(new_click_position(input, tracker)) << "the first reading after the tracker was reset";
  EXPECT_TRUE(tracker.valid);
  input.add_events(platform::kLeftMouseDown, 2);
  EXPECT_EQ(new_click_position(input, tracker), (ScreenPoint{50, 60})) << "two clicks report one";
  EXPECT_FALSE(new_click_position(input, tracker));
  input.add_events(platform::kLeftMouseDown, 64);
  EXPECT_FALSE(new_click_position(input, tracker));
  // Injected clicks do not count.
  input.set_count(CounterSource::CombinedSession, platform::kLeftMouseDown, 1000);
  EXPECT_FALSE(new_click_position(input, tracker));
}

TEST_F(Provenance, NewClickReaderRespectsAnExpiredPermit) {
  support::ManualClock clock;
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  ClickTracker tracker{true, 0};
  input.add_events(platform::kLeftMouseDown, 1);
  ObservationPermit::issue(generation).probe(clock, clock.now() + 45ms, [&] {
    generation->fetch_add(1);
    EXPECT_FALSE(new_click_position(input, tracker));
    return 0;
  });
  EXPECT_EQ(tracker, (ClickTracker{true, 0})) << "nothing read, the tracker unchanged";
}

}  // namespace
}  // namespace kivo::window_perch
