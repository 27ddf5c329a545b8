#include "perch/ax_observer.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "eventually.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace kivo::window_perch {
namespace {

using namespace std::chrono_literals;

// The observer thread runs on real time whatever the test clock.
using kivo::testing::eventually;

TEST(AxObserver, PublishingRules) {
  platform::sim::SimDesktop d;
  CachedAxComposer cache;
  AxGeometryObserver observer(d.accessibility, cache);
  cache.store({d.accessibility.app_node(5), 5, 1});
  observer.set_watched_perch_pid(false, 5);
  EXPECT_EQ(observer.watched_pid(), 0);
  EXPECT_FALSE(observer.thread_started());  // nothing changed: no thread yet
  EXPECT_TRUE(cache.get());
  observer.set_watched_perch_pid(true, 5);
  EXPECT_EQ(observer.watched_pid(), 5);
  EXPECT_TRUE(observer.thread_started());
  observer.set_watched_perch_pid(true, -3);
  EXPECT_EQ(observer.watched_pid(), 0);
  EXPECT_FALSE(cache.get());  // watching nothing forgets the cached composer
}

TEST(AxObserver, NotificationsOfTheWatchedAppBumpTheCounter) {
  platform::sim::SimDesktop d;
  d.accessibility.set_trusted(true);
  CachedAxComposer cache;
  AxGeometryObserver observer(d.accessibility, cache);
  auto app = d.accessibility.app_node(7);
  observer.set_watched_perch_pid(true, 7);
  ASSERT_TRUE(eventually([&] { return d.accessibility.observers() == 1; }));
  d.accessibility.post_notification(7, platform::AxNotification::Moved, app);
  d.accessibility.post_notification(8, platform::AxNotification::Moved, app);  // not watched
  ASSERT_TRUE(eventually([&] { return observer.geometry_dirty_seq() == 1; }));
  d.accessibility.post_notification(7, platform::AxNotification::FocusedElementChanged, app);
  ASSERT_TRUE(eventually([&] { return observer.geometry_dirty_seq() == 2; }));

  observer.set_watched_perch_pid(true, 0);
  ASSERT_TRUE(eventually([&] { return d.accessibility.observers() == 0; }));
}

TEST(AxObserver, WithoutTrustNothingIsObserved) {
  platform::sim::SimDesktop d;
  CachedAxComposer cache;
  AxGeometryObserver observer(d.accessibility, cache);
  auto app = d.accessibility.app_node(7);
  observer.set_watched_perch_pid(true, 7);
  std::this_thread::sleep_for(100ms);
  d.accessibility.post_notification(7, platform::AxNotification::Resized, app);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(d.accessibility.observers(), 0u);
  EXPECT_EQ(observer.geometry_dirty_seq(), 0u);
}

}  // namespace
}  // namespace kivo::window_perch
