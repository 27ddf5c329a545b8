#pragma once
// Other applications through EWMH: the active window's process, activation, the stacked window
// list; displays from the monitor snapshot the main thread keeps current. Any thread. The front
// process is asked of the X server only after an event said it may have changed: the root's
// _NET_ACTIVE_WINDOW, or a focus change on the root or on the top-level holding the focus.
#include <mutex>

#include "platform/linux/x11_connection.hpp"
#include "platform/workspace.hpp"

namespace kivo::platform::linux_desktop {

// Window layers in the designed-for vocabulary: normal 0, kept above 3, docks and panels 20.
int window_layer(bool is_dock, bool keep_above);

// The display holding p, else the fallback 1440 x 900 at the origin.
Rect display_at(const std::vector<Rect>& displays, LogicalPoint p);

class EwmhWorkspace final : public Workspace {
 public:
  std::optional<int> frontmost_pid() override;
  std::optional<RunningApp> app(int pid) override;
  bool activate(int pid) override;
  std::vector<ListedWindow> on_screen_windows() override;
  Rect display_bounds_at(LogicalPoint p) override;
  std::optional<Rect> display_containing(LogicalPoint p) override;

  // Logical monitor rectangles and the scale that turns X pixels into logical points.
  void set_displays(std::vector<Rect> displays, double scale);

 private:
  std::optional<int> pid_of(unsigned long window);
  std::vector<unsigned long> clients_front_to_back();
  // Called with the connection's mutex held.
  bool front_may_have_changed();
  std::optional<int> read_frontmost_pid();

  X11Connection x_;
  // Guarded by x_.mutex().
  bool watching_root_ = false;
  bool front_known_ = false;
  std::optional<int> front_pid_;
  unsigned long active_atom_ = 0;
  std::mutex displays_mutex_;
  std::vector<Rect> displays_;
  double scale_ = 1.0;
};

}  // namespace kivo::platform::linux_desktop
