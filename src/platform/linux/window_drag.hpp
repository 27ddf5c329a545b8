#pragma once
// A window moved by the pointer at its page's request, ending at the user's release however late
// the page asked (primary_presses.hpp has the why). With the button still down, a window manager
// that offers moves gets one from the press's place; the button is then watched and the move
// cancelled once it is up, for a manager that began after the release and would never see it.
// Without one the window follows the pointer itself: the press's implicit grab brings the view
// every motion and the release. Main thread only.
#include <functional>

#include "platform/linux/primary_presses.hpp"
#include "support/result.hpp"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace kivo::platform::linux_desktop {

// The pointer on the screen of `window`, and whether its primary button is down.
struct Pointer {
  RootPoint at;
  bool held = false;
  bool ok = false;
};
Pointer pointer_now(GtkWidget* window);

class WindowDrag {
 public:
  // move: places the window (logical pixels, its outer top-left corner).
  WindowDrag(GtkWidget* window, GtkWidget* view, std::function<void(int, int)> move);
  ~WindowDrag();
  WindowDrag(const WindowDrag&) = delete;
  WindowDrag& operator=(const WindowDrag&) = delete;

  support::Status<> start();

 private:
  static int on_event(GtkWidget* view, GdkEvent* event, void* self);
  static int on_watch(void* self);
  static int on_await_over(void* self);

  void follow_to(RootPoint pointer);
  void move_by(RootPoint delta);
  void end_watch(bool cancel);
  void end_await();

  GtkWidget* window_;
  GtkWidget* view_;
  std::function<void(int, int)> move_;
  PrimaryPresses presses_;
  // Following the pointer ourselves: where the window and the pointer were as the drag began.
  bool following_ = false;
  int window_x_ = 0, window_y_ = 0;
  RootPoint from_;
  unsigned watch_source_ = 0;  // the window manager's move, until the button is up
  unsigned await_source_ = 0;  // the bound on a release still on its way
};

}  // namespace kivo::platform::linux_desktop
