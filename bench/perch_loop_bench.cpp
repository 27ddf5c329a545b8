// The activity loop's tick times while the frontmost application hangs on every Accessibility
// request (200 ms each, cut by the 75 ms messaging time-out) and the main loop is busy now and
// then: with the probe thread, and with the probes inside the tick as the peer. Reports the worst and the 99th-percentile tick, and their
// ratio to the peer; the target is a worst tick under 2 ms with the probe thread. A tick whose
// thread gave the processor up of its own accord (a voluntary context switch: a lock, a wait, a
// sleep) blocked on something; ticks that were only preempted by a busy machine are told apart.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/windows/pet_docking.hpp"
#include "app/startup/startup.hpp"
#include "app/loop/activity_loop.hpp"
#include "perch/perch_loop_probing.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace {

using namespace std::chrono_literals;
using kivo::platform::Rect;

struct TickTimes {
  double max_ms = 0;
  double p99_ms = 0;
  int blocked_ticks = 0;        // ticks with a voluntary context switch
  double max_blocked_ms = 0;    // the longest of them
};

long voluntary_switches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

TickTimes run_hung_loop(bool probe_thread, std::chrono::milliseconds span) {
  kivo::platform::sim::SimOptions options;
  options.clock = &kivo::support::system_clock();
  kivo::platform::sim::SimDesktop d(options);
  auto startup = kivo::lib::start_up(d.platform(), {}, d.audio);
  kivo::platform::WindowSpec pet{"pet", "/pet.html", "Kivo", {180, 220}, std::nullopt};
  kivo::platform::WindowSpec panel{"optimizer", "/optimizer.html", "Kivo", {412, 280}, std::nullopt};
  panel.visible = false;
  (void)d.windows.create_windows({pet, panel});
  d.run_pending();  // this thread is the main thread from now on
  kivo::lib::AppHandle& app = *startup.app;
  kivo::lib::dock_pet_bottom_right(app, false);

  constexpr int kPid = 5100;
  const Rect bounds{200, 100, 1200, 800};
  d.accessibility.set_trusted(true);
  d.workspace.add_app({kPid, "Chat", ""});
  d.workspace.set_windows({kivo::platform::ListedWindow{0, kPid, "Chat", bounds, 31, 1.0}});
  auto app_node = d.accessibility.app_node(kPid);
  auto window = d.accessibility.add_child(app_node, "AXWindow", bounds);
  app_node->attributes["AXFocusedWindow"] = kivo::platform::AxElement(window);
  auto field = d.accessibility.add_child(window, "AXTextArea", Rect{400, 700, 600, 80});
  field->attributes["AXValue"] = std::string("draft");
  d.accessibility.set_focused(kPid, field);
  d.workspace.set_frontmost(kPid);
  d.accessibility.set_frontmost_app(kPid);
  d.accessibility.set_app_latency(kPid, 200ms);
  app.state().activity.lock()->store_companion_enabled(true);

  kivo::companion_activity::LoopHooks hooks;
  hooks.probing = std::make_shared<kivo::window_perch::PerchLoopProbing>(app.platform());
  hooks.probe_thread = probe_thread;
  kivo::companion_activity::ActivityLoop loop(app, app.state().activity.lock()->outbox(), hooks);

  std::vector<double> ticks;
  TickTimes result;
  std::atomic<bool> running{true};
  // The loop on its own thread, as in the program; this thread stays the main thread.
  std::thread loop_thread([&] {
    auto next = std::chrono::steady_clock::now();
    const auto end = next + span;
    int n = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (++n % 4 == 0) d.input.add_events(kivo::platform::kKeyDown, 1);
      const long switches = voluntary_switches();
      const auto start = std::chrono::steady_clock::now();
      loop.tick();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      ticks.push_back(ms);
      if (voluntary_switches() != switches) {
        ++result.blocked_ticks;
        result.max_blocked_ms = std::max(result.max_blocked_ms, ms);
        if (std::getenv("KIVO_BENCH_DEBUG")) fprintf(stderr, "tick %zu blocked: %.2f ms\n", ticks.size() - 1, ms);
      }
      next += 8ms;
      std::this_thread::sleep_until(std::max(next, std::chrono::steady_clock::now()));
    }
    running = false;
  });
  // The main loop answers its queue, and every 150 ms is busy for 12 ms (a page laid out, a
  // script run), as a desktop's main loop is now and then.
  auto busy_due = std::chrono::steady_clock::now() + 150ms;
  while (running) {
    d.run_pending();
    if (std::chrono::steady_clock::now() >= busy_due) {
      const auto until = std::chrono::steady_clock::now() + 12ms;
      while (std::chrono::steady_clock::now() < until) {
      }
      busy_due += 150ms;
    }
    std::this_thread::sleep_for(1ms);
  }
  loop_thread.join();
  d.run_pending();
  std::sort(ticks.begin(), ticks.end());
  // The first ticks start sensing and dock; they wait on nothing foreign.
  result.max_ms = ticks.back();
  result.p99_ms = ticks[ticks.size() * 99 / 100];
  return result;
}

void BM_LoopTickWithHungApplication(benchmark::State& state) {
  TickTimes ours;
  TickTimes peer;
  for (auto _ : state) {
    ours = run_hung_loop(true, 3s);
    peer = run_hung_loop(false, 3s);
  }
  state.counters["max_tick_ms"] = ours.max_ms;
  state.counters["p99_tick_ms"] = ours.p99_ms;
  state.counters["inline_max_tick_ms"] = peer.max_ms;
  state.counters["inline_p99_tick_ms"] = peer.p99_ms;
  state.counters["max_ratio_to_inline"] = ours.max_ms / std::max(peer.max_ms, 1e-9);
  state.counters["blocked_ticks"] = ours.blocked_ticks;
  state.counters["max_blocked_tick_ms"] = ours.max_blocked_ms;
}
BENCHMARK(BM_LoopTickWithHungApplication)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
