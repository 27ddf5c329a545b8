#pragma once
// What the AT-SPI test and benchmark share: starting the GTK test application, waiting, and
// typed attribute reads.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "perch/ax_reader.hpp"
#include "perch/cached_composer.hpp"
#include "perch/perch_records.hpp"
#include "platform/linux/atspi_accessibility.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_log.hpp"

namespace kivo::atspi_fixture {

using namespace std::chrono_literals;
using platform::AxElement;
using platform::AxError;
using platform::linux_desktop::AtspiAccessibility;

inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

template <class T>
std::optional<T> read(AtspiAccessibility& ax, const AxElement& e, const char* attribute) {
  auto r = ax.copy_attribute(e, attribute);
  if (r.error != AxError::Ok) return std::nullopt;
  if (auto* v = std::get_if<T>(&r.value)) return *v;
  return std::nullopt;
}

struct App {
  pid_t pid = -1;
  ~App() {
    if (pid > 0) {
      kill(pid, SIGCONT);
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Starts a process; with wait_ready, waits for its "ready" line on standard output.
inline bool start_process(const std::vector<std::string>& argv, App& app, bool wait_ready) {
  int out[2];
  if (argv.empty() || pipe(out) != 0) return false;
  app.pid = fork();
  if (app.pid == 0) {
    if (wait_ready) dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  if (!wait_ready) {
    close(out[0]);
    return app.pid > 0;
  }
  char buffer[16] = {};
  ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
  close(out[0]);
  return n > 0 && std::string(buffer).rfind("ready", 0) == 0;
}

// Without a window manager nothing gives a new window the input focus; xdotool stands in for the
// user's click. False when xdotool is missing or found no window.
inline bool focus_window_of_class(const std::string& window_class) {
  const std::string command =
      "xdotool search --sync --onlyvisible --class '" + window_class + "' windowfocus >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline bool start_app(const char* path, App& app) { return start_process({path}, app, true); }

// The perch probes over the real backend, for an application whose focused window is described
// to them by hand (without a window manager there is no window list to read).
struct ProbeScene {
  ProbeScene(AtspiAccessibility& ax, int pid, const std::string& name, std::int32_t number) {
    AxElement root = ax.application(pid);
    auto window = root ? read<AxElement>(ax, root, "AXFocusedWindow").value_or(nullptr) : nullptr;
    auto p = read<platform::LogicalPoint>(ax, window, "AXPosition").value_or(platform::LogicalPoint{0, 0});
    auto s = read<platform::LogicalSize>(ax, window, "AXSize").value_or(platform::LogicalSize{800, 600});
    frame = platform::Rect{p.x, p.y, s.width, s.height};
    workspace.add_app({pid, name, name});
    workspace.set_frontmost(pid);
    workspace.set_displays({platform::Rect{0, 0, 1280, 800}});
    workspace.set_windows({platform::ListedWindow{0, pid, name, frame, static_cast<std::uint32_t>(number), 1.0}});
    foreground.frontmost_pid = pid;
    foreground.window = window_perch::ForegroundWindow{name, number, frame.x, frame.y, frame.width, frame.height};
    services.emplace(window_perch::ProbeServices{ax, workspace, input, keyboard, static_cast<int>(getpid())});
    reader.emplace(*services);
  }

  platform::sim::CallLog log;
  platform::sim::SimWorkspace workspace{log};
  platform::sim::SimInput input;
  platform::sim::SimKeyboard keyboard{log};
  platform::Rect frame;
  std::optional<window_perch::ProbeServices> services;
  std::optional<window_perch::AxReader> reader;
  window_perch::PerchAxState state;
  window_perch::ForegroundTarget foreground;
};

}  // namespace kivo::atspi_fixture
