#pragma once
// Sim scenes for the detection tests: applications with a window in the window list and an
// Accessibility tree built with a few helpers.
#include <initializer_list>
#include <string>
#include <vector>

#include "perch/ax_reader.hpp"
#include "perch/cached_composer.hpp"
#include "perch/perch_records.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace kivo::window_perch::testing {

using platform::Rect;
using platform::sim::SimAxNodePtr;

inline constexpr int kOwnPid = 4242;

class AxScene {
 public:
  AxScene() {
    desk.accessibility.set_trusted(true);
    desk.workspace.set_displays({Rect{0, 0, 1440, 900}});
  }

  ProbeServices services() {
    return ProbeServices{desk.accessibility, desk.workspace, desk.input, desk.keyboard, kOwnPid};
  }
  AxReader reader() { return AxReader(services()); }

  // An application with one window: listed on screen (front of the list) and as an "AXWindow".
  SimAxNodePtr app_window(int pid, const std::string& name, Rect bounds, std::uint32_t number, int layer = 0) {
    desk.workspace.add_app({pid, name, ""});
    windows_.insert(windows_.begin(), platform::ListedWindow{layer, pid, name, bounds, number, 1.0});
    desk.workspace.set_windows(windows_);
    auto app = desk.accessibility.app_node(pid);
    auto window = desk.accessibility.add_child(app, "AXWindow", bounds);
    window->attributes["AXTitle"] = name;
    app->attributes["AXFocusedWindow"] = platform::AxElement(window);
    return window;
  }

  void list_window(platform::ListedWindow w) {
    windows_.insert(windows_.begin(), std::move(w));
    desk.workspace.set_windows(windows_);
  }

  SimAxNodePtr node(const SimAxNodePtr& parent, const std::string& role, Rect frame,
                    std::initializer_list<std::string> classes = {}) {
    auto n = desk.accessibility.add_child(parent, role, frame);
    if (classes.size()) n->attributes["AXDOMClassList"] = std::vector<std::string>(classes);
    return n;
  }

  // A text area that looks like a live composer: caret range, value, focus when asked.
  SimAxNodePtr text_area(const SimAxNodePtr& parent, Rect frame, bool focused = false) {
    auto n = node(parent, "AXTextArea", frame);
    n->attributes["AXValue"] = std::string("draft");
    n->attributes["AXSelectedTextRange"] = platform::AxRange{5, 0};
    n->attributes["AXFocused"] = focused;
    if (focused) desk.accessibility.set_focused(n->pid, n);
    return n;
  }

  void front(int pid) {
    desk.workspace.set_frontmost(pid);
    desk.accessibility.set_frontmost_app(pid);
  }

  ForegroundTarget foreground(int pid, const std::string& name, Rect bounds, std::int32_t number) {
    ForegroundTarget fg;
    fg.frontmost_pid = pid;
    fg.window = ForegroundWindow{name, number, bounds.x, bounds.y, bounds.width, bounds.height};
    return fg;
  }

  platform::sim::SimDesktop desk;
  PerchAxState state;

 private:
  std::vector<platform::ListedWindow> windows_;
};

}  // namespace kivo::window_perch::testing
