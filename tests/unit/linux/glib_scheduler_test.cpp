// Main-thread jobs on GLib's default context: order, one turn for a job and what it queues, no
// starvation of other sources, and nested loops inside a job.
#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib_scheduler.hpp"

using kivo::platform::linux_desktop::GlibScheduler;

namespace {

// Runs what is ready on the default context without waiting; how many turns it took.
int drain_ready() {
  int turns = 0;
  while (g_main_context_iteration(nullptr, FALSE)) ++turns;
  return turns;
}

}  // namespace

TEST(GlibScheduler, JobsRunInOrderAndWhatAJobQueuesGoesOutInTheSameTurn) {
  GlibScheduler scheduler;
  std::vector<std::string> ran;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) scheduler.run_on_main([&ran, i] { ran.push_back("t" + std::to_string(i)); });
  });
  poster.join();
  scheduler.run_on_main([&] {
    ran.push_back("drain");
    scheduler.run_on_main([&] { ran.push_back("flush"); });
  });
  ASSERT_TRUE(g_main_context_iteration(nullptr, FALSE));
  EXPECT_EQ(ran, (std::vector<std::string>{"t0", "t1", "t2", "drain", "flush"}));
  EXPECT_EQ(drain_ready(), 0);  // nothing left behind
}

TEST(GlibScheduler, AJobThatKeepsQueueingDoesNotStarveOtherSources) {
  GlibScheduler scheduler;
  int spins = 0;
  bool stop = false;
  std::function<void()> spin = [&] {
    ++spins;
    if (!stop) scheduler.run_on_main(spin);
  };
  scheduler.run_on_main(spin);
  // Another source of the same priority as input events.
  bool other_ran = false;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &other_ran, nullptr);
  for (int turn = 0; turn < 3 && !other_ran; ++turn) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(other_ran);
  EXPECT_GT(spins, 1);
  stop = true;
  drain_ready();
}

TEST(GlibScheduler, AJobWaitingInANestedLoopLetsLaterJobsRun) {
  GlibScheduler scheduler;
  bool later_ran = false;
  bool timed_out = false;
  scheduler.run_on_main([&] {
    GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
    scheduler.run_on_main([&, nested] {
      later_ran = true;
      g_main_loop_quit(nested);
    });
    struct Guard {
      GMainLoop* loop;
      bool* timed_out;
    } guard{nested, &timed_out};
    guint timer = g_timeout_add_seconds(
        5,
        [](gpointer p) {
          auto* g = static_cast<Guard*>(p);
          *g->timed_out = true;
          g_main_loop_quit(g->loop);
          return G_SOURCE_REMOVE;
        },
        &guard);
    g_main_loop_run(nested);
    if (!timed_out) g_source_remove(timer);
    g_main_loop_unref(nested);
  });
  drain_ready();
  EXPECT_TRUE(later_ran);
  EXPECT_FALSE(timed_out);
}

TEST(GlibScheduler, NothingIsQueuedOnceClosed) {
  GlibScheduler scheduler;
  bool ran = false;
  scheduler.close();
  EXPECT_FALSE(scheduler.run_on_main([&] { ran = true; }));
  drain_ready();
  EXPECT_FALSE(ran);
}
