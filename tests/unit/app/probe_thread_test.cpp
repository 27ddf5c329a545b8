// The probe thread of the activity loop on the simulated desktop: with another application in
// front but no accessibility to read it with, the foreground is looked at on the loop itself and
// the probe thread sleeps; once accessibility answers, probes go back to their thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/windows/pet_docking.hpp"
#include "app/loop/activity_loop.hpp"
#include "app/loop/event_forwarder.hpp"
#include "perch/perch_loop_probing.hpp"
#include "eventually.hpp"
#include "window_fixture.hpp"

namespace kivo::lib::testing {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
namespace ca = companion_activity;

constexpr int kChatPid = 5100;

// The real probing, noting the thread of every foreground read.
class ThreadNotingProbing final : public ca::ForegroundProbing {
 public:
  explicit ThreadNotingProbing(const platform::Platform& platform) : inner_(platform) {}

  std::uint64_t geometry_sequence() override { return inner_.geometry_sequence(); }
  bool foreign_front() override { return inner_.foreign_front(); }
  bool front_readable() override { return inner_.front_readable(); }
  std::optional<ca::ForegroundReading> read_foreground(const ca::ProbeTick& tick, support::Instant deadline) override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      threads_.push_back(std::this_thread::get_id());
    }
    return inner_.read_foreground(tick, deadline);
  }
  void prepare_new_process(std::int32_t pid, const ca::ProbeTick& tick, support::Instant deadline) override {
    inner_.prepare_new_process(pid, tick, deadline);
  }
  bool observe(ca::PerchHooks& copy, const ca::ProbeTick& tick, bool fast_rim_only, bool target_changed,
               bool geometry_dirty, support::Instant deadline) override {
    return inner_.observe(copy, tick, fast_rim_only, target_changed, geometry_dirty, deadline);
  }
  void adopt_probe(std::unique_ptr<ca::PerchHooks>& live, const ca::PerchHooks& base, const ca::PerchHooks& probed) override {
    inner_.adopt_probe(live, base, probed);
  }
  std::any probe_focused_editable(const ca::ProbeTick& tick, support::Instant deadline) override {
    return inner_.probe_focused_editable(tick, deadline);
  }
  void set_watched_pid(std::optional<std::int32_t> pid) override { inner_.set_watched_pid(pid); }

  // Reads made so far on `here` and on any other thread.
  std::pair<int, int> reads(std::thread::id here) {
    std::lock_guard<std::mutex> g(mutex_);
    int on_here = 0;
    for (auto id : threads_) on_here += id == here;
    return {on_here, static_cast<int>(threads_.size()) - on_here};
  }

 private:
  window_perch::PerchLoopProbing inner_;
  std::mutex mutex_;
  std::vector<std::thread::id> threads_;
};

struct ProbeThread : WindowFixture {
  ProbeThread() {
    auto& d = desktop();
    d.workspace.set_displays({Rect{0, 0, 1920, 1080}});
    d.workspace.add_app({kChatPid, "Chat", ""});
    d.workspace.set_windows({platform::ListedWindow{0, kChatPid, "Chat", Rect{200, 100, 1200, 800}, 31, 1.0}});
    d.workspace.set_frontmost(kChatPid);
    d.accessibility.set_frontmost_app(kChatPid);
    dock_pet_bottom_right(app(), false);
    state().activity.lock()->store_companion_enabled(true);
    probing = std::make_shared<ThreadNotingProbing>(app().platform());
    ca::LoopHooks hooks;
    hooks.probing = probing;
    hooks.probe_thread = true;
    loop = std::make_unique<ca::ActivityLoop>(app(), state().activity.lock()->outbox(), hooks);
  }

  // Slow ticks, as the driver paces a loop that nothing moves, until `done` holds.
  template <class Done>
  bool tick_until(Done done) {
    return kivo::testing::eventually([&] {
      advance(std::max<std::chrono::nanoseconds>(8ms, support::elapsed_between(app().platform().clock().now(),
                                                                                loop->next_slow_due())));
      loop->tick();
      return done();
    });
  }

  std::thread::id here = std::this_thread::get_id();
  std::shared_ptr<ThreadNotingProbing> probing;
  std::unique_ptr<ca::ActivityLoop> loop;
};

TEST_F(ProbeThread, ForeignFrontWithoutAccessibilitySleepsTheThreadUntilItAnswers) {
  desktop().accessibility.set_trusted(false);
  // The first look cannot know yet and runs on the thread (again when its permit ran out before
  // it read anything); once a look found no accessibility, every later one runs on the loop.
  ASSERT_TRUE(tick_until([&] { return probing->reads(here).first >= 1; }));
  const int on_thread = probing->reads(here).second;
  EXPECT_GE(on_thread, 1);
  ASSERT_TRUE(tick_until([&] { return probing->reads(here).first >= 8; }));
  EXPECT_EQ(probing->reads(here).second, on_thread);

  // Accessibility comes on: the next look on the loop finds it, and the probes go back to their
  // thread, where a hung application cannot hold up a tick.
  desktop().accessibility.set_trusted(true);
  const int on_loop = probing->reads(here).first;
  ASSERT_TRUE(tick_until([&] { return probing->reads(here).second >= 3; }));
  EXPECT_EQ(probing->reads(here).first, on_loop + 1);
}

// While nothing moves the loop sleeps from one slow tick to the next, and a chain is done long
// before the next one: every slow tick starts a chain (4.46 a second), and each answer is announced
// as soon as it is ready, for the loop to take it then rather than a slow tick later.
TEST_F(ProbeThread, EverySlowTickStartsAChainWhileAnAccessibleApplicationIsInFront) {
  desktop().accessibility.set_trusted(true);
  std::atomic<int> answered{0};
  loop->set_probe_listener([&] { ++answered; });
  // The clock stands still while a chain is out, as its permit's deadline is far on a real one.
  constexpr int kSlowTicks = 24;
  for (int i = 0; i < kSlowTicks; ++i) {
    advance(std::max<std::chrono::nanoseconds>(8ms, support::elapsed_between(app().platform().clock().now(),
                                                                             loop->next_slow_due())));
    loop->tick();
    ASSERT_TRUE(kivo::testing::eventually([&] { return answered.load() == 1 + i; }))
        << "slow tick " << i << " started no chain";
  }
  EXPECT_EQ(probing->reads(here), std::make_pair(0, kSlowTicks));
  EXPECT_EQ(answered.load(), kSlowTicks);
}

// A probe's answer comes back on whatever tick is next, while the user types or the pet is perched
// mostly a fast one, and only slow ticks send a sample: a switch between two windows of one
// application must still reach the next sample, in both directions.
TEST_F(ProbeThread, AWindowSwitchBetweenFastTicksReachesTheNextSample) {
  desktop().accessibility.set_trusted(true);
  auto listed = [](std::uint32_t number) {
    return std::vector<platform::ListedWindow>{platform::ListedWindow{0, kChatPid, "Chat", Rect{200, 100, 1200, 800}, number, 1.0}};
  };
  auto changed_samples = [&] {
    int n = 0;
    for (const auto& s : events("kivo://companion-sample")) n += s.find(R"("targetChanged":true)") != std::string::npos;
    return n;
  };
  // Fast ticks, with a key now and then as a person types.
  int tick = 0;
  auto fast_ticks_until = [&](auto done) {
    return kivo::testing::eventually([&] {
      if (++tick % 17 == 0) desktop().input.add_events(platform::kKeyDown, 1);
      advance(8ms);
      loop->tick();
      ca::MagicLoopHooks magic;
      drain_pet_mailbox(app(), *state().activity.lock()->outbox(), magic);
      run();
      return done();
    });
  };
  ASSERT_TRUE(fast_ticks_until([&] { return events("kivo://companion-sample").size() >= 4; }));
  ASSERT_EQ(changed_samples(), 0);
  for (std::uint32_t number : {32u, 31u}) {
    SCOPED_TRACE(number);
    const int before = changed_samples();
    desktop().workspace.set_windows(listed(number));
    EXPECT_TRUE(fast_ticks_until([&] { return changed_samples() == before + 1; }));
  }
}

}  // namespace
}  // namespace kivo::lib::testing
