#pragma once
// Feeds each window's map state, minimisation and full coverage by other windows to the page
// visibility, from the windows' own events and the root's: nothing is polled.
//
// Coverage is worked out here from the stacking: the X server redirects a transparent top-level
// on its own when no compositor runs, and then reports it "unobscured" whatever lies above it.
// Under a compositor a window above may let the pet show through, so nothing counts as covering.
#include <memory>
#include <string>
#include <vector>

#include "platform/page_visibility.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkScreen GdkScreen;

namespace kivo::platform::linux_desktop {

class WindowSight {
 public:
  explicit WindowSight(PageVisibility& visibility);
  ~WindowSight();
  WindowSight(const WindowSight&) = delete;
  WindowSight& operator=(const WindowSight&) = delete;

  // A window to follow for as long as this lives.
  void watch(GtkWidget* window, const std::string& label);

  struct Watched;
  // Coverage is checked once per main-loop turn however many windows changed.
  void schedule_check();
  void check_now();

 private:
  void follow_compositor();

  PageVisibility& visibility_;
  std::vector<std::unique_ptr<Watched>> watched_;
  unsigned idle_ = 0;
  GdkScreen* screen_ = nullptr;
  bool root_watched_ = false;
  int root_mask_ = 0;  // the root's events before ours were added
};

}  // namespace kivo::platform::linux_desktop
