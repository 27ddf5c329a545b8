/*
 * Feeds raw key, button and motion events to a fresh InputCounters in each test, then checks
 * counts by source and held-button state. The last argument of record marks an event as synthetic:
 * hardware counts leave it out, combined session counts include it. Held state carries over
 * between calls, so their order decides whether a motion counts as a move or a drag.
 */
#include <gtest/gtest.h>

#include "platform/linux/input_counters.hpp"

namespace desk = kivo::platform::linux_desktop;
using desk::RawKind;
using kivo::platform::CounterSource;

TEST(InputCounters, SyntheticEventsCountOnlyForTheSession) {
  desk::InputCounters c;
  c.record(RawKind::KeyDown, 38, false);
  c.record(RawKind::KeyDown, 38, true);
  c.record(RawKind::KeyUp, 38, false);
  EXPECT_EQ(c.count(CounterSource::HardwareState, kivo::platform::kKeyDown), 1u);
  EXPECT_EQ(c.count(CounterSource::CombinedSession, kivo::platform::kKeyDown), 2u);
  EXPECT_EQ(c.count(CounterSource::HardwareState, kivo::platform::kKeyUp), 1u);
}

TEST(InputCounters, ButtonsMotionAndWheel) {
  using namespace kivo::platform;
  desk::InputCounters c;
  c.record(RawKind::Motion, 0, false);
  c.record(RawKind::ButtonDown, 1, false);
  // Raw button numbers start at 1 but held-state queries start at 0, so button 1 is index 0.
  EXPECT_TRUE(c.button_down(0));
  c.record(RawKind::Motion, 0, false);  // moving with the left button held is a drag
  c.record(RawKind::ButtonUp, 1, false);
  EXPECT_FALSE(c.button_down(0));
  c.record(RawKind::ButtonDown, 3, false);
  c.record(RawKind::Motion, 0, false);
  c.record(RawKind::ButtonUp, 3, false);
  c.record(RawKind::ButtonDown, 4, false);  // one wheel notch: press and release
  c.record(RawKind::ButtonUp, 4, false);
  c.record(RawKind::ButtonDown, 2, false);

  auto hw = [&](std::uint32_t type) { return c.count(CounterSource::HardwareState, type); };
  // Three motions were recorded, but two came with a button held and count as drags, leaving one
  // plain move.
  EXPECT_EQ(hw(kMouseMoved), 1u);
  EXPECT_EQ(hw(kLeftMouseDown), 1u);
  EXPECT_EQ(hw(kLeftMouseDragged), 1u);
  EXPECT_EQ(hw(kLeftMouseUp), 1u);
  EXPECT_EQ(hw(kRightMouseDown), 1u);
  EXPECT_EQ(hw(kRightMouseDragged), 1u);
  EXPECT_EQ(hw(kRightMouseUp), 1u);
  EXPECT_EQ(hw(kScrollWheel), 1u);
  EXPECT_EQ(hw(kOtherMouseDown), 1u);
  // An unknown type must read as zero.
  EXPECT_EQ(c.count(CounterSource::HardwareState, 999), 0u);
}

TEST(InputCounters, AnXtestPressIsHeldForTheSessionButNotTheHardware) {
  desk::InputCounters c;
  c.record(RawKind::ButtonDown, 1, true);
  EXPECT_TRUE(c.button_down(0));
  EXPECT_FALSE(c.hardware_button_down(0));
  // Ends the synthetic hold first, so the next press alone accounts for the held state.
  c.record(RawKind::ButtonUp, 1, true);
  c.record(RawKind::ButtonDown, 1, false);
  EXPECT_TRUE(c.hardware_button_down(0));
  c.record(RawKind::ButtonUp, 1, false);
  EXPECT_FALSE(c.hardware_button_down(0));
}
