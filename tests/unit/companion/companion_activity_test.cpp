/*
 * Checks that the pet's activity state and its mailbox stay in step when a native drag begins and
 * ends and when the preference is switched. The tests act on the activity, then drain the outbox
 * with take() and compare what was waiting there and how far the generation moved. Time passes
 * only when the manual clock is advanced, so elapsed times are exact.
 */
#include <gtest/gtest.h>

#include "companion/companion_activity.hpp"

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;

struct ActivityFixture : ::testing::Test {
  support::ManualClock clock;
  std::pair<CompanionActivity, std::shared_ptr<PetOutbox>> made = CompanionActivity::create(clock);
  // These references point into `made`, so it has to be declared before them, and the clock before
  // it.
  CompanionActivity& activity = made.first;
  PetOutbox& outbox = *made.second;
};

TEST_F(ActivityFixture, NativeDragBumpsTheGenerationOnceAndEndsWithTheDragEndedSlot) {
  EXPECT_EQ(activity.outbox().get(), &outbox);
  // Anything this leaves in the outbox is drained next, so the later takes show only the drag.
  activity.set_preference(true);
  (void)outbox.take();
  const auto g0 = activity.generation();

  activity.begin_native_drag();
  activity.begin_native_drag();  // nothing while a drag is in progress
  EXPECT_TRUE(activity.native_drag_active());
  EXPECT_EQ(activity.generation(), g0 + 1);
  auto began = outbox.take();
  EXPECT_EQ(began.interrupt_reason, "drag");

  activity.finish_drag(DropPosition{10, 20});
  EXPECT_FALSE(activity.native_drag_active());
  auto ended = outbox.take();
  EXPECT_TRUE(ended.drag_ended);
  EXPECT_FALSE(ended.interrupt_reason) << "a native drag already interrupted when it began";
  ASSERT_TRUE(activity.perch().position());
  EXPECT_EQ(*activity.perch().position(), (PetPoint{10, 20}));
}

TEST_F(ActivityFixture, SwitchingOffWhileTypingSendsDisabledThenAClosedSampleAndDropsTheStrike) {
  activity.set_preference(true);
  activity.start_sensing(clock.now());
  // Left undrained on purpose: switching off has to remove it.
  outbox.fast_strike(input_sensor::KeyStrikeEvent{}, 1);
  const auto g = activity.generation();
  activity.set_preference(true);  // unchanged: nothing
  EXPECT_EQ(activity.generation(), g);

  clock.advance(300ms);
  activity.set_preference(false);
  EXPECT_EQ(activity.generation(), g + 1);
  EXPECT_FALSE(activity.sensing_active());
  auto p = outbox.take();
  EXPECT_EQ(p.interrupt_reason, "disabled");
  EXPECT_FALSE(p.key_strike);
  ASSERT_TRUE(p.sample);
  EXPECT_FALSE(p.sample->value.enabled);
  EXPECT_EQ(p.sample->value.count, 0u);
  // The 300 ms the clock moved between start_sensing() and the switching off.
  EXPECT_EQ(p.sample->value.elapsed_ms, 300u);
  ASSERT_TRUE(p.activity_tick);
  EXPECT_EQ(p.activity_tick->value, input_sensor::ActivitySnapshot{});

  activity.set_preference(true);  // on again: nothing emitted by itself
  EXPECT_TRUE(outbox.take().empty());
}

}  // namespace
}  // namespace kivo::companion_activity
