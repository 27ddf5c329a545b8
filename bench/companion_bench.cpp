// The activity loop's tick on the simulated desktop: a fast tick and a slow tick (which refreshes
// availability, steps the sensor and builds the sample), each as a share of the 8 ms period.
#include <benchmark/benchmark.h>

#include "app/loop/activity_loop.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "app/startup/startup.hpp"

namespace {

using namespace std::chrono_literals;
using namespace kivo;

struct LoopRig {
  LoopRig() : desktop(platform::sim::SimOptions{}) {
    startup = lib::start_up(desktop.platform(), {}, desktop.audio);
    platform::WindowSpec pet{"pet", "/pet.html", "Kivo", {180, 220}, std::nullopt};
    platform::WindowSpec panel{"optimizer", "/optimizer.html", "Kivo", {412, 280}, std::nullopt};
    panel.visible = false;
    (void)desktop.windows.create_windows({pet, panel});
    startup.app->state().activity.lock()->store_companion_enabled(true);
    loop.emplace(*startup.app, startup.outbox);
  }
  void tick(std::chrono::nanoseconds after) {
    desktop.manual_clock()->advance(after);
    loop->tick();
    (void)startup.outbox->take();
  }
  platform::sim::SimDesktop desktop;
  lib::Startup startup;
  std::optional<companion_activity::ActivityLoop> loop;
};

void report_share(benchmark::State& state) {
  // Share of the 8 ms tick period one tick takes, as a ratio (floor: the period itself).
  state.counters["of_8ms"] = benchmark::Counter(static_cast<double>(state.iterations()) * 8e-3,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FastTick(benchmark::State& state) {
  LoopRig rig;
  rig.tick(8ms);
  std::uint32_t keys = 0;
  for (auto _ : state) {
    rig.desktop.input.add_events(platform::kKeyDown, ++keys % 2);  // typing on every second tick
    rig.tick(8ms);
  }
  report_share(state);
}
BENCHMARK(BM_FastTick);

void BM_SlowTick(benchmark::State& state) {
  LoopRig rig;
  rig.tick(8ms);
  for (auto _ : state) rig.tick(224ms);
  report_share(state);
}
BENCHMARK(BM_SlowTick);

}  // namespace

BENCHMARK_MAIN();
