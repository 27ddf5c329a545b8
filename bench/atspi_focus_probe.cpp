// Finding the focused editable element through AT-SPI in a real GTK application: requests sent
// and milliseconds for the system-wide focus read plus role and editability (what the focused
// probes do), and for the full perch detection, against their budgets. Run by atspi_focus.sh on
// a virtual X server with its own session bus.
#include <cstdio>
#include <set>
#include <vector>

#include "desktop/atspi_fixture.hpp"
#include "perch/foreground_probes.hpp"
#include "perch/perch_detection.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_log.hpp"

namespace {

using namespace kivo::atspi_fixture;
using kivo::platform::LogicalPoint;
using kivo::platform::LogicalSize;

struct Figure {
  double ms = 0;
  double calls = 0;
};

template <class Work>
Figure measure(AtspiAccessibility& ax, int runs, Work&& work) {
  Figure f;
  for (int i = 0; i < runs; ++i) {
    const auto calls = ax.requests_sent();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    f.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    f.calls += static_cast<double>(ax.requests_sent() - calls);
  }
  f.ms /= runs;
  f.calls /= runs;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int runs = 50;
  AtspiAccessibility ax;
  if (!ax.is_trusted_with_prompt()) {
    std::printf("atspi_focus: no accessibility bus in this session; skipped\n");
    return 0;
  }
  App app;
  AxElement root;
  if (!start_app(argv[1], app) || !wait_for([&] { return (root = ax.application(app.pid)) != nullptr; }, 10s)) {
    std::printf("atspi_focus: the GTK test application did not come up\n");
    return 1;
  }
  AxElement sys = ax.system_wide();
  ax.set_messaging_timeout(sys, 85ms);
  AxElement focused;
  wait_for([&] { return (focused = read<AxElement>(ax, sys, "AXFocusedUIElement").value_or(nullptr)) != nullptr; }, 10s);

  Figure focus = measure(ax, runs, [&] {
    auto f = read<AxElement>(ax, sys, "AXFocusedUIElement");
    if (f) {
      (void)read<std::string>(ax, *f, "AXRole");
      (void)read<bool>(ax, *f, "AXEditable");
    }
  });

  auto window = read<AxElement>(ax, root, "AXFocusedWindow").value_or(nullptr);
  auto p = read<LogicalPoint>(ax, window, "AXPosition").value_or(LogicalPoint{100, 120});
  auto s = read<LogicalSize>(ax, window, "AXSize").value_or(LogicalSize{600, 400});
  kivo::platform::sim::CallLog log;
  kivo::platform::sim::SimWorkspace workspace(log);
  kivo::platform::sim::SimInput input;
  kivo::platform::sim::SimKeyboard keyboard(log);
  workspace.add_app({app.pid, "atspi_test_app", "org.kivo.atspi-test"});
  workspace.set_frontmost(app.pid);
  workspace.set_windows({kivo::platform::ListedWindow{0, app.pid, "atspi_test_app", {p.x, p.y, s.width, s.height}, 77, 1.0}});
  kivo::window_perch::ProbeServices services{ax, workspace, input, keyboard, static_cast<int>(getpid())};
  kivo::window_perch::AxReader reader(services);
  kivo::window_perch::PerchAxState state;
  kivo::window_perch::ForegroundTarget fg;
  fg.frontmost_pid = app.pid;
  fg.window = kivo::window_perch::ForegroundWindow{"atspi_test_app", 77, p.x, p.y, s.width, s.height};
  bool found = false;
  Figure detect = measure(ax, runs, [&] {
    std::set<std::int32_t> pids;
    kivo::window_perch::DetectionRequest request;
    request.found_composer_pids = &pids;
    found = kivo::window_perch::detect_best_perch_target(reader, state, fg, request).target.has_value();
  });

  std::printf("%-34s %8s %8s %10s\n", "GTK test application", "calls", "ms", "budget_ms");
  std::printf("%-34s %8.1f %8.2f %10d\n", "focused element, role, editable", focus.calls, focus.ms, 85);
  std::printf("%-34s %8.1f %8.2f %10d  (target %s)\n", "full perch detection", detect.calls, detect.ms, 220,
              found ? "found" : "none");
  return 0;
}
