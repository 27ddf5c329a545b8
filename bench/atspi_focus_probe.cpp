// Finding the focused editable element through AT-SPI in a real GTK application and in Chromium
// with a textarea page: requests sent and milliseconds for the system-wide focus read plus role
// and editability (what the focused probes do), and for the full perch detection, against the
// 220 ms probe budget. Run by atspi_focus.sh on a virtual X server with its own session bus.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "desktop/atspi_fixture.hpp"
#include "perch/foreground_probes.hpp"
#include "perch/perch_detection.hpp"

namespace {

using namespace kivo::atspi_fixture;
using kivo::platform::LogicalPoint;
using kivo::platform::LogicalSize;

constexpr double kProbeBudgetMs = 220;

struct Figure {
  double calls = 0;  // mean requests per run
  std::vector<double> ms;
  double mean() const { return std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size()); }
  double quantile(double q) const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
  }
};

template <class Work>
Figure measure(AtspiAccessibility& ax, int runs, Work&& work) {
  Figure f;
  for (int i = 0; i < runs; ++i) {
    const auto calls = ax.requests_sent();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    f.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    f.calls += static_cast<double>(ax.requests_sent() - calls);
  }
  f.calls /= runs;
  return f;
}

void print_row(const char* label, const char* work, const Figure& f, const std::string& note) {
  std::printf("%-20s %-32s %7.1f %8.2f %8.2f %8.2f %7.0f%% %s\n", label, work, f.calls, f.mean(), f.quantile(0.5),
              f.quantile(0.95), 100.0 * f.quantile(0.95) / kProbeBudgetMs, note.c_str());
}

// Both figures for one application, with its window described by hand (no window manager). The
// focused-element read uses the probes' 85 ms messaging time-out; both are held against the
// 220 ms probe budget.
void measure_application(AtspiAccessibility& ax, int pid, const char* label, int runs) {
  AxElement sys = ax.system_wide();
  ax.set_messaging_timeout(sys, 85ms);
  int editable_found = 0;
  Figure focus = measure(ax, runs, [&] {
    auto f = read<AxElement>(ax, sys, "AXFocusedUIElement");
    if (f && read<std::string>(ax, *f, "AXRole") == std::string("AXTextArea") && read<bool>(ax, *f, "AXEditable") == true)
      ++editable_found;
  });
  ProbeScene scene(ax, pid, label, 77);
  int targets = 0;
  Figure detect = measure(ax, runs, [&] {
    std::set<std::int32_t> pids;
    kivo::window_perch::DetectionRequest request;
    request.found_composer_pids = &pids;
    if (kivo::window_perch::detect_best_perch_target(*scene.reader, scene.state, scene.foreground, request).target)
      ++targets;
  });
  print_row(label, "focused editable element", focus, std::to_string(editable_found) + "/" + std::to_string(runs) + " found");
  print_row(label, "full perch detection", detect, std::to_string(targets) + "/" + std::to_string(runs) + " found");
}

// Waits until the application's focused element is an editable text area; nudge (when given)
// runs between the looks, to hand the window the input focus again.
bool focus_settles(AtspiAccessibility& ax, int pid, std::chrono::milliseconds limit,
                   const std::function<void()>& nudge = {}) {
  // A page's first answers come slowly while it builds its tree; the probe budgets apply after.
  ax.set_messaging_timeout(ax.system_wide(), 2s);
  return wait_for(
      [&] {
        if (nudge) nudge();
        AxElement root = ax.application(pid);
        auto f = root ? read<AxElement>(ax, root, "AXFocusedUIElement") : std::nullopt;
        return f && read<std::string>(ax, *f, "AXRole") == std::string("AXTextArea");
      },
      limit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int runs = 50;
  AtspiAccessibility ax;
  // The bench session's own bus: turning it on here is what the user's click does.
  if (ax.request_access().outcome == kivo::platform::AccessRequest::Outcome::Unavailable) {
    std::printf("atspi_focus: no accessibility bus in this session; skipped\n");
    return 0;
  }
  std::printf("%-20s %-32s %7s %8s %8s %8s %8s\n", "application", "work", "calls", "mean_ms", "p50_ms", "p95_ms",
              "p95/220");
  {
    App app;
    if (!start_app(argv[1], app) || !focus_settles(ax, app.pid, 10s)) {
      std::printf("atspi_focus: the GTK test application did not come up\n");
      return 1;
    }
    measure_application(ax, app.pid, "GTK text view", runs);
  }
  if (access("/usr/bin/chromium", X_OK) == 0) {
    char dir[] = "/tmp/kivo-atspi-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    App app;
    const std::string page =
        "data:text/html,<title>kivo</title><textarea%20autofocus%20style='width:500px;height:120px'>hi</textarea>";
    if (start_process({"/usr/bin/chromium", "--no-sandbox", "--force-renderer-accessibility", "--no-first-run",
                       "--disable-gpu", "--disable-dev-shm-usage", std::string("--user-data-dir=") + dir,
                       "--window-position=80,60", "--window-size=800,600", "--app=" + page},
                      app, false) &&
        wait_for([&] { return ax.application(app.pid) != nullptr; }, 30s) &&
        focus_settles(ax, app.pid, 30s, [] { focus_window_of_class("chromium"); }))
      measure_application(ax, app.pid, "Chromium textarea", runs);
    else
      std::printf("atspi_focus: Chromium's textarea did not take focus; no Chromium figures\n");
    kill(app.pid, SIGTERM);
    waitpid(app.pid, nullptr, 0);
    app.pid = -1;
    (void)std::system((std::string("rm -rf '") + dir + "'").c_str());
  }
  return 0;
}
