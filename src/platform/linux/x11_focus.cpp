/*
 * Reads and moves the X input focus over GDK's connection. x_focus_within starts from the window
 * x_focus_holder reports and climbs towards the root, while x_give_focus acts only on a viewable
 * window. Requests naming a window that may vanish run inside a GDK error trap, whose push and pop
 * must stay paired.
 */
#include "platform/linux/x11_focus.hpp"

#include <gdk/gdkx.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {

unsigned long x_focus_holder(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
  Display* d = GDK_DISPLAY_XDISPLAY(display);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // None is 0 and PointerRoot is 1, so one comparison covers both.
  if (focus <= PointerRoot || focus == DefaultRootWindow(d)) return 0;
  return focus;
}

bool x_focus_within(GdkDisplay* display, unsigned long window) {
  Window w = x_focus_holder(display);
  // A zero holder also covers a null or non-X11 display.
  if (!w || !window) return false;
  Display* d = GDK_DISPLAY_XDISPLAY(display);
  // A focus window destroyed meanwhile ends the walk with an error, not the program.
  gdk_x11_display_error_trap_push(display);
  bool inside = false;
  for (int depth = 0; w && depth < 64; ++depth) {
    if (w == window) {
      inside = true;
      break;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return inside;
}

bool x_give_focus(GdkDisplay* display, unsigned long window) {
  if (!window || !display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* d = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attrs{};
  // Focusing an unviewable window is a BadMatch error. The result reports this check, not whether
  // the focus moved.
  const bool viewable = XGetWindowAttributes(d, window, &attrs) && attrs.map_state == IsViewable;
  // The window may still go between the two requests: the server's refusal is ignored.
  if (viewable) XSetInputFocus(d, window, RevertToParent, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(display);
  return viewable;
}

}  // namespace kivo::platform::linux_desktop
