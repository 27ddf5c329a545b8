/*
 * Exercises the simulated desktop: windows, main-thread scheduler, shortcuts, accessibility tree
 * and pasteboard. Most tests build one SimDesktop, queue work through its parts and call
 * run_pending() to deliver it on the test's own thread, moving time by hand where a delay matters.
 * The idle-wait test differs: it runs a SimScheduler with the system clock and a real loop thread,
 * so it relies on short sleeps and futures instead of run_pending().
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/sim/sim_desktop.hpp"

namespace kivo::platform::sim {
namespace {

using namespace std::chrono_literals;

std::vector<WindowSpec> two_windows() {
  WindowSpec pet{"pet", "/pet.html", "Kivo", {180, 220}, std::nullopt};
  pet.visible = true;
  WindowSpec panel{"optimizer", "/optimizer.html", "Optimizer", {412, 280}, std::nullopt};
  panel.visible = false;
  return {pet, panel};
}

TEST(SimWindows, LogicalRequestsAreScaledAndProduceEventsOnTheMainThread) {
  SimDesktop d;
  ASSERT_TRUE(d.windows.create_windows(two_windows()).ok());
  EXPECT_FALSE(d.windows.create_windows(two_windows()).ok());  // labels are unique
  std::vector<WindowEvent> events;
  d.windows.set_event_handler([&](const WindowEvent& e) { events.push_back(e); });
  Window* pet = d.windows.window("pet");
  ASSERT_NE(pet, nullptr);
  EXPECT_EQ(d.windows.window("Pet"), nullptr);
  // 180 logical units come back as 360 physical pixels, so the simulated scale factor is 2.
  EXPECT_EQ(pet->outer_size()->width, 360u);
  ASSERT_TRUE(pet->set_position({100.25, 50.5}).ok());
  EXPECT_TRUE(events.empty());  // delivered only when the main thread runs
  d.run_pending();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, WindowEvent::Kind::Moved);
  // At scale 2, 100.25 becomes 200.5 and 50.5 becomes 101. The expected 201 shows that the half is
  // rounded up, not cut off.
  EXPECT_EQ(events[0].position, (PhysicalPosition{201, 101}));
  EXPECT_FALSE(*d.windows.window("optimizer")->is_visible());
  // A failing query gives an error, not a false answer, so a caller has to check ok() before it
  // reads the value.
  d.windows.set_fail_queries("optimizer", true);
  EXPECT_FALSE(d.windows.window("optimizer")->is_visible().ok());
}

TEST(SimScheduler, DelayedJobsFireWhenTheClockReachesThem) {
  SimDesktop d;
  std::vector<int> order;
  // The later job is posted first, so the expected order shows that due time decides and not the
  // order of posting.
  d.scheduler.run_on_main_after(450ms, [&] { order.push_back(2); });
  d.scheduler.run_on_main_after(340ms, [&] { order.push_back(1); });
  d.scheduler.run_on_main([&] { order.push_back(0); });
  d.run_pending();
  EXPECT_EQ(order, std::vector<int>{0});
  d.manual_clock()->advance(340ms);
  d.run_pending();
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  // 340 ms + 110 ms is exactly 450 ms, so a job must run at the very instant it falls due.
  d.manual_clock()->advance(110ms);
  d.run_pending();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// An idle wait stands in for the loop's own sleep: other threads' jobs and stop() wake it, timers
// bound it, each job is announced to it, and removing it returns only once the loop is out of it.
TEST(SimScheduler, AnIdleWaitIsWokenBoundedAndLeftBeforeRemoval) {
  struct FakeWait final : SimScheduler::IdleWait {
    std::mutex mutex;
    std::condition_variable cv;
    // woken stays set until a wait consumes it, so a wake() that arrives before wait() is not
    // lost: the predicate is tested before sleeping. Both flags are guarded by mutex.
    bool woken = false, inside = false;
    // before_job() increments this without taking the mutex, so the test reads it only after a
    // posted job has reported back or the wait has been removed.
    int jobs_announced = 0;
    std::optional<std::chrono::nanoseconds> last_timeout;
    void wait(std::optional<std::chrono::nanoseconds> timeout) override {
      std::unique_lock<std::mutex> lock(mutex);
      inside = true;
      last_timeout = timeout;
      // No timeout means sleeping until woken. The predicate keeps a spurious wake-up of the
      // condition variable from ending either form of the wait.
      if (timeout) cv.wait_for(lock, *timeout, [&] { return woken; });
      else cv.wait(lock, [&] { return woken; });
      woken = false;
      inside = false;
    }
    void wake() override {
      std::lock_guard<std::mutex> g(mutex);
      woken = true;
      cv.notify_all();
    }
    void before_job() override { ++jobs_announced; }
  };
  SimScheduler scheduler(support::system_clock(), SimScheduler::TaskMode::Threads);
  FakeWait fake, other;
  ASSERT_TRUE(scheduler.add_idle_wait(&fake));
  // There is room for one idle wait at a time, so a second is refused while the first is
  // installed.
  EXPECT_FALSE(scheduler.add_idle_wait(&other));
  std::thread loop([&] { scheduler.run_loop(); });
  // Hands post a job that fulfils a promise, then waits at most 2 s for it. A loop that was never
  // woken gives false here instead of blocking the test for good.
  auto run_and_wait = [&](auto post) {
    std::promise<void> ran;
    post([&] { ran.set_value(); });
    return ran.get_future().wait_for(2s) == std::future_status::ready;
  };
  std::this_thread::sleep_for(20ms);  // the loop is inside the wait, with no limit
  EXPECT_TRUE(run_and_wait([&](Job job) { scheduler.run_on_main(std::move(job)); }));
  // Nothing more is posted after this job, so the loop has to bound its wait by the job's due time
  // for it to run within the 2 s.
  EXPECT_TRUE(run_and_wait([&](Job job) { scheduler.run_on_main_after(30ms, std::move(job)); }));
  EXPECT_GE(fake.jobs_announced, 2);

  scheduler.remove_idle_wait(&other);  // not installed: changes nothing
  // Gives the loop time to go back into the wait, so that the removal has to bring it out first.
  std::this_thread::sleep_for(20ms);
  scheduler.remove_idle_wait(&fake);
  {
    std::lock_guard<std::mutex> g(fake.mutex);
    EXPECT_FALSE(fake.inside);
  }
  const int announced = fake.jobs_announced;
  EXPECT_TRUE(run_and_wait([&](Job job) { scheduler.run_on_main(std::move(job)); }));  // the loop sleeps on its own
  EXPECT_EQ(fake.jobs_announced, announced);
  ASSERT_TRUE(scheduler.add_idle_wait(&other));
  std::this_thread::sleep_for(20ms);
  scheduler.stop();  // wakes the loop out of the wait
  loop.join();
}

TEST(SimScheduler, ThreadsGetNamesAndStacks) {
  SimDesktop d;
  std::string name;
  // 8u << 20 is a stack of 8 MiB. The lambda writes to name from the new thread, and the join
  // makes reading it afterwards well ordered.
  ASSERT_TRUE(d.scheduler.run_on_thread_and_join("kivo-config", 8u << 20, [&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
  }).ok());
  EXPECT_EQ(name, "kivo-config");
  // A Linux thread name holds at most 15 characters and a terminator. This one has 23 and is
  // refused, not shortened.
  EXPECT_FALSE(d.scheduler.spawn_thread("a-name-that-is-too-long", [] {}, 0).ok());
}

TEST(SimShortcuts, TakenCombinationsFailAndPressesReachTheHandler) {
  SimDesktop d;
  auto alt_space = *parse_accelerator("Alt+Space");
  d.shortcuts.set_taken(alt_space, true);
  EXPECT_FALSE(d.shortcuts.register_shortcut(alt_space).ok());
  auto alt_s = *parse_accelerator("Alt+S");
  ASSERT_TRUE(d.shortcuts.register_shortcut(alt_s).ok());
  int pressed = 0;
  // The comparison adds 0 or 1, so a release or another combination would leave the count alone.
  d.shortcuts.set_handler([&](const Accelerator& a, ShortcutState s) { pressed += a == alt_s && s == ShortcutState::Pressed; });
  EXPECT_FALSE(d.shortcuts.press(alt_space));
  EXPECT_TRUE(d.shortcuts.press(alt_s));
  d.run_pending();
  EXPECT_EQ(pressed, 1);
}

TEST(SimAccessibility, TreesFocusLatencyAndTrust) {
  SimDesktop d;
  auto app = d.accessibility.app_node(42);
  auto window = d.accessibility.add_child(app, "AXWindow", {0, 0, 800, 600});
  auto field = d.accessibility.add_child(window, "AXTextArea", {10, 500, 400, 80});
  field->attributes["AXValue"] = std::string("hello");
  d.accessibility.set_focused(42, field);
  d.accessibility.set_frontmost_app(42);
  EXPECT_EQ(d.accessibility.copy_attribute(field, "AXValue").error, AxError::CannotComplete);  // untrusted
  d.accessibility.set_trusted(true);
  d.accessibility.set_latency(30ms);
  auto t0 = d.clock().now();
  auto focused_app = d.accessibility.copy_attribute(d.accessibility.system_wide(), "AXFocusedApplication");
  ASSERT_EQ(focused_app.error, AxError::Ok);
  auto focused = d.accessibility.copy_attribute(std::get<AxElement>(focused_app.value), "AXFocusedUIElement");
  ASSERT_EQ(focused.error, AxError::Ok);
  EXPECT_TRUE(d.accessibility.same_element(std::get<AxElement>(focused.value), field));
  // Two copy_attribute calls were made since t0, each charged 30 ms on the simulated clock: 2 × 30
  // = 60.
  EXPECT_EQ(d.clock().since(t0), 60ms);
  // The point (20, 520) lies inside both the window and the field, so the innermost element has to
  // win.
  auto hit = d.accessibility.element_at(app, {20, 520});
  EXPECT_TRUE(d.accessibility.same_element(std::get<AxElement>(hit.value), field));
  // The injected failure takes precedence over the stored "hello".
  field->failures["AXValue"] = AxError::Timeout;
  EXPECT_EQ(d.accessibility.copy_attribute(field, "AXValue").error, AxError::Timeout);
}

TEST(SimPasteboard, ChangeCountSnapshotAndRestore) {
  SimDesktop d;
  EXPECT_EQ(d.pasteboard.change_count(), 0);
  d.pasteboard.external_copy("user text");
  auto saved = *d.pasteboard.snapshot();
  EXPECT_EQ(d.pasteboard.write_text("rewritten"), PasteboardWrite::Ok);
  EXPECT_EQ(d.pasteboard.read_text(), "rewritten");
  EXPECT_TRUE(d.pasteboard.restore(saved));
  EXPECT_EQ(d.pasteboard.read_text(), "user text");
  // The external copy, the write and the restore each add one. Taking a snapshot and reading do
  // not count.
  EXPECT_EQ(d.pasteboard.change_count(), 3);
  d.pasteboard.set_unavailable(true);
  // -1 keeps an unavailable pasteboard apart from a fresh one, whose count is 0.
  EXPECT_EQ(d.pasteboard.change_count(), -1);
}

}  // namespace
}  // namespace kivo::platform::sim
