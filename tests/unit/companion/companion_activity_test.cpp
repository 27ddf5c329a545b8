#include <gtest/gtest.h>

#include "companion/companion_activity.hpp"

namespace kivo::companion_activity {
namespace {

TEST(PetOutbox, KeepsTheLatestValuePerEventInFirstPostedOrder) {
  PetOutbox box;
  box.post("kivo://activity-tick", json::Value(1));
  box.post("kivo://pet-gaze", json::Value("left"));
  box.post("kivo://activity-tick", json::Value(2));
  EXPECT_EQ(box.wake_count(), 3u);
  auto drained = box.drain();
  ASSERT_EQ(drained.size(), 2u);
  EXPECT_EQ(drained[0].first, "kivo://activity-tick");
  EXPECT_EQ(drained[0].second, json::Value(2));
  EXPECT_EQ(drained[1].first, "kivo://pet-gaze");
  EXPECT_TRUE(box.empty());
  EXPECT_TRUE(box.drain().empty());
}

TEST(CompanionActivity, NewStateAndDragLifecycle) {
  auto [activity, outbox] = CompanionActivity::create();
  EXPECT_EQ(activity.outbox(), outbox);
  EXPECT_FALSE(activity.companion_enabled());
  EXPECT_FALSE(activity.native_drag_active());
  auto g0 = activity.generation();

  activity.begin_native_drag();
  EXPECT_TRUE(activity.native_drag_active());
  activity.begin_native_drag();  // nothing while a drag is in progress
  EXPECT_EQ(activity.generation(), g0 + 1);

  activity.finish_drag(DropPosition{10, 20});
  EXPECT_FALSE(activity.native_drag_active());
  auto drained = outbox->drain();
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(drained[0].first, "kivo://pet-drag-ended");

  auto g1 = activity.generation();
  activity.set_preference(false);  // unchanged: nothing happens
  EXPECT_EQ(activity.generation(), g1);
  activity.set_preference(true);
  EXPECT_TRUE(activity.companion_enabled());
  EXPECT_EQ(activity.generation(), g1 + 1);
}

}  // namespace
}  // namespace kivo::companion_activity
