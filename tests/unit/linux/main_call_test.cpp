/*
 * Checks that a call made on the main thread runs there directly, while one from another thread is
 * queued, and gives the caller's fallback if no answer comes.
 */
#include <gtest/gtest.h>

#include <future>

#include "platform/linux/main_call.hpp"
#include "platform/sim/sim_scheduler.hpp"

namespace desk = kivo::platform::linux_desktop;
using kivo::platform::sim::SimScheduler;
using namespace std::chrono_literals;

TEST(CallOnMain, RunsInlineOnTheMainThreadAndWaitsFromOthers) {
  kivo::support::ManualClock clock;
  SimScheduler scheduler(clock);  // this thread is its main thread
  EXPECT_EQ(desk::call_on_main<int>(scheduler, [] { return 7; }, -1), 7);

  auto answer = std::async(std::launch::async, [&] {
    return desk::call_on_main<int>(scheduler, [&] { return scheduler.on_main_thread() ? 42 : 0; }, -1, 5s);
  });
  while (answer.wait_for(1ms) != std::future_status::ready) scheduler.run_pending();
  EXPECT_EQ(answer.get(), 42);
}

TEST(CallOnMain, GivesTheFallbackWhenTheMainThreadDoesNotAnswer) {
  kivo::support::ManualClock clock;
  SimScheduler scheduler(clock);
  auto answer = std::async(std::launch::async, [&] { return desk::call_on_main<int>(scheduler, [] { return 1; }, -1, 50ms); });
  // Blocking here without pumping leaves the job queued past its 50ms.
  EXPECT_EQ(answer.get(), -1);
  // The late job still runs safely once the main thread comes round.
  scheduler.run_pending();

  scheduler.stop();
  auto refused = std::async(std::launch::async, [&] { return desk::call_on_main<int>(scheduler, [] { return 1; }, -2, 5s); });
  EXPECT_EQ(refused.get(), -2);
}
