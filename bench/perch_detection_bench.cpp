// Perch detection against its budgets. The simulated application answers every request after 1 ms
// of simulated time, so "sim_ms" is what a real application of that speed would cost; "calls" are
// the requests made, "budget_ms" the permit the activity loop gives the probe. Wall time per
// iteration is our own CPU cost.
#include <benchmark/benchmark.h>

#include "perch/ax_reader.hpp"
#include "perch/observation_permit.hpp"
#include "perch/perch_detection.hpp"
#include "unit/perch/ax_scene.hpp"

namespace {

using namespace std::chrono_literals;
using kivo::platform::Rect;
using kivo::window_perch::DetectionRequest;
using kivo::window_perch::ObservationPermit;
using kivo::window_perch::testing::AxScene;

constexpr int kPid = 300;
constexpr Rect kWindow{0, 0, 1400, 900};

// 5,000 nodes of page content (50 sections of 10 groups of 9 text runs) above a composer card.
struct BigChat : AxScene {
  explicit BigChat(bool focus_composer) {
    auto window = app_window(kPid, "Claude", kWindow, 90);
    auto web = node(window, "AXWebArea", kWindow);
    auto history = node(web, "AXScrollArea", {0, 40, 1400, 660});
    for (int s = 0; s < 50; ++s) {
      auto section = node(history, "AXGroup", {20, 40.0 + s * 12, 1360, 12});
      for (int g = 0; g < 10; ++g) {
        auto group = node(section, "AXGroup", {20, 40.0 + s * 12, 1360, 12});
        for (int t = 0; t < 9; ++t) node(group, "AXStaticText", {20, 40.0 + s * 12, 1360, 12});
      }
    }
    auto card = node(web, "AXGroup", {300, 720, 800, 140});
    text_area(card, {320, 740, 760, 60}, focus_composer);
    front(kPid);
    desk.input.set_pointer({700, 300});  // over the conversation, not the composer
    desk.accessibility.set_latency(1ms);
  }
};

void run(benchmark::State& state, bool focus_composer, std::chrono::milliseconds budget) {
  BigChat scene(focus_composer);
  auto& clock = *scene.desk.manual_clock();
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::set<std::int32_t> found;
  const auto fg = scene.foreground(kPid, "Claude", kWindow, 90);
  std::size_t calls = 0;
  double sim_ms = 0;
  bool perched = false;
  for (auto _ : state) {
    found.clear();
    DetectionRequest req;
    req.found_composer_pids = &found;
    const auto calls_before = scene.desk.accessibility.calls();
    const auto t0 = clock.now();
    auto outcome = ObservationPermit::issue(generation).probe(clock, t0 + budget, [&] {
      return kivo::window_perch::detect_best_perch_target(scene.reader(), scene.state, fg, req);
    });
    calls = scene.desk.accessibility.calls() - calls_before;
    sim_ms = std::chrono::duration<double, std::milli>(clock.since(t0)).count();
    perched = outcome && outcome->target;
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["sim_ms"] = sim_ms;
  state.counters["budget_ms"] = static_cast<double>(budget.count());
  state.counters["target"] = perched ? 1 : 0;  // 0 also when the answer came too late and was dropped
}

// The usual case: the composer has focus.
void BM_DetectFocusedComposer(benchmark::State& state) { run(state, true, 220ms); }
BENCHMARK(BM_DetectFocusedComposer)->Unit(benchmark::kMillisecond);

// Nothing focused: the pointer probe and the window search walk the big tree until the budget ends.
void BM_DetectWithoutFocusSlowTick(benchmark::State& state) { run(state, false, 220ms); }
BENCHMARK(BM_DetectWithoutFocusSlowTick)->Unit(benchmark::kMillisecond);

// The same walk without a budget: what the permit saves.
void BM_DetectWithoutFocusUnbounded(benchmark::State& state) { run(state, false, 3600s); }
BENCHMARK(BM_DetectWithoutFocusUnbounded)->Unit(benchmark::kMillisecond);

// The re-check between detections, under the 45 ms permit of a perched tick, and without one.
void fast_path(benchmark::State& state, std::chrono::milliseconds budget) {
  BigChat scene(true);
  auto& clock = *scene.desk.manual_clock();
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::set<std::int32_t> found;
  DetectionRequest req;
  req.found_composer_pids = &found;
  const auto fg = scene.foreground(kPid, "Claude", kWindow, 90);
  (void)kivo::window_perch::detect_best_perch_target(scene.reader(), scene.state, fg, req);
  std::size_t calls = 0;
  double sim_ms = 0;
  bool answered = false;
  for (auto _ : state) {
    const auto calls_before = scene.desk.accessibility.calls();
    const auto t0 = clock.now();
    auto outcome = ObservationPermit::issue(generation).probe(clock, t0 + budget, [&] {
      return kivo::window_perch::probe_cached_composer_fast_path(scene.reader(), scene.state, fg, true, std::nullopt);
    });
    calls = scene.desk.accessibility.calls() - calls_before;
    sim_ms = std::chrono::duration<double, std::milli>(clock.since(t0)).count();
    answered = outcome && *outcome && (*outcome)->target;
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["sim_ms"] = sim_ms;
  state.counters["budget_ms"] = static_cast<double>(budget.count());
  state.counters["target"] = answered ? 1 : 0;
}
void BM_FastPath(benchmark::State& state) { fast_path(state, 45ms); }
BENCHMARK(BM_FastPath)->Unit(benchmark::kMillisecond);
void BM_FastPathUnbounded(benchmark::State& state) { fast_path(state, 3600s); }
BENCHMARK(BM_FastPathUnbounded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
