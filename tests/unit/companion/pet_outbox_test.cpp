// The pet mailbox: latest values, the sample merge, interrupts.
#include <gtest/gtest.h>

#include "companion/pet_outbox.hpp"

namespace kivo::companion_activity {
namespace {

CompanionSample sample(std::uint64_t seq, bool enabled, bool target_changed) {
  CompanionSample s;
  s.seq = seq;
  s.enabled = enabled;
  s.target_changed = target_changed;
  return s;
}

TEST(PetOutbox, TwoSamplesBeforeADrainKeepTheTargetChange) {
  PetOutbox box;
  box.batch(sample(1, true, true), std::nullopt, std::nullopt, 10);
  // Queued before any take(), so it replaces sample 1. Its own target_changed is false; the true
  // checked below is carried over from the sample it replaced, which the reader would otherwise
  // never learn of.
  box.batch(sample(2, true, false), std::nullopt, std::nullopt, 20);
  auto p = box.take();
  ASSERT_TRUE(p.sample);
  EXPECT_EQ(p.sample->value.seq, 2u);
  EXPECT_TRUE(p.sample->value.target_changed);
  EXPECT_EQ(p.sample->observed_at_ms, 20u);
  EXPECT_TRUE(box.take().empty());

  // A disabled sample neither inherits the change nor keeps a pending strike.
  box.fast_strike(input_sensor::KeyStrikeEvent{}, 5);
  box.batch(sample(3, true, true), std::nullopt, std::nullopt, 30);
  // Same order as above, but sample 4 is disabled, so the change in sample 3 and the earlier
  // strike are both lost.
  box.batch(sample(4, false, false), std::nullopt, std::nullopt, 40);
  p = box.take();
  EXPECT_FALSE(p.sample->value.target_changed);
  EXPECT_FALSE(p.key_strike);
}

TEST(PetOutbox, InterruptDropsSamplesStrikesAndStalePositionsButKeepsTheRest) {
  PetOutbox box;
  box.set_position_and_motion(PetPoint{1, 2}, PetDragMotionPayload{DragPhase::Moving, 3, 4, false});
  // The shared counter and the number beside it are both 0, so the guard itself still matches; it
  // is the interrupt that removes this position.
  box.set_guarded_position(GuardedPosition{std::make_shared<std::atomic<std::uint64_t>>(0), 0, PetPoint{5, 6}});
  box.batch(sample(1, true, false), input_sensor::KeyStrikeEvent{}, std::nullopt, 10);
  box.drag_ended();
  box.interrupt("focus", 50);
  // Two interrupts before a take() leave one: the later reason and its time, 60, win.
  box.interrupt("drag", 60);
  auto p = box.take();
  EXPECT_EQ(p.position, (PetPoint{1, 2}));
  EXPECT_TRUE(p.drag_motion);
  EXPECT_TRUE(p.drag_ended);
  EXPECT_FALSE(p.guarded_position);
  EXPECT_FALSE(p.sample);
  EXPECT_FALSE(p.key_strike);
  EXPECT_EQ(p.interrupt_reason, "drag");
  // An interrupt also leaves a default snapshot, which replaces whatever activity was shown
  // before.
  ASSERT_TRUE(p.activity_tick);
  EXPECT_EQ(p.activity_tick->value, input_sensor::ActivitySnapshot{});
  EXPECT_EQ(p.activity_tick->observed_at_ms, 60u);
}

TEST(PetOutbox, EveryUpdateCallsTheWakerUntilClose) {
  PetOutbox box;
  int woken = 0;
  box.pet_click();  // before a waker: nobody to call
  box.set_waker([&] { ++woken; });
  box.pet_click();
  box.quick_menu();
  EXPECT_EQ(woken, 2);
  box.close(std::chrono::milliseconds(1));
  box.touch(1);
  // Adds 100 rather than 1, so a failing count would tell the new waker from the old one.
  box.set_waker([&] { woken += 100; });
  box.touch(2);
  EXPECT_EQ(woken, 2) << "a closed mailbox calls no waker, old or new";
  EXPECT_TRUE(box.closed());
}

}  // namespace
}  // namespace kivo::companion_activity
