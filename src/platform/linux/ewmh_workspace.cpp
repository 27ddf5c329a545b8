/*
 * Answers questions about other applications' windows by reading X properties and /proc, and keeps
 * its own copy of the displays. The public calls that talk to X take the connection's mutex and
 * then use private helpers that expect it held and do not lock again. The front process is cached
 * and read anew when queued events hint at a change. Displays and scale have a separate mutex;
 * until set_displays is called, lookups find no display and the scale is 1.
 */
#include "platform/linux/ewmh_workspace.hpp"

#include "platform/linux/app_names.hpp"


#include <algorithm>
#include <filesystem>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {

// A dock that is also kept above counts as a dock.
int window_layer(bool is_dock, bool keep_above) {
  if (is_dock) return 20;
  return keep_above ? 3 : 0;
}

Rect display_at(const std::vector<Rect>& displays, LogicalPoint p) {
  for (const auto& r : displays)
    if (r.contains(p.x, p.y)) return r;
  return Rect{0, 0, 1440, 900};
}

void EwmhWorkspace::set_displays(std::vector<Rect> displays, double scale) {
  std::lock_guard<std::mutex> g(displays_mutex_);
  displays_ = std::move(displays);
  // Window bounds are divided by this, so a scale below 1, zero included, becomes 1.
  scale_ = scale >= 1.0 ? scale : 1.0;
}

Rect EwmhWorkspace::display_bounds_at(LogicalPoint p) {
  std::lock_guard<std::mutex> g(displays_mutex_);
  return display_at(displays_, p);
}

// Unlike display_bounds_at, a point outside all displays gives no answer here instead of the
// fallback rectangle.
std::optional<Rect> EwmhWorkspace::display_containing(LogicalPoint p) {
  std::lock_guard<std::mutex> g(displays_mutex_);
  for (const auto& r : displays_)
    if (r.contains(p.x, p.y)) return r;
  return std::nullopt;
}

// The property is set by the client itself and may be absent; a zero is treated the same way.
std::optional<int> EwmhWorkspace::pid_of(unsigned long window) {
  auto pid = x_.cardinals(window, "_NET_WM_PID");
  if (pid.empty() || pid[0] == 0) return std::nullopt;
  return static_cast<int>(pid[0]);
}

// An empty front_pid_ is a valid cached answer, so front_known_ tells whether a read has been made
// at all.
std::optional<int> EwmhWorkspace::frontmost_pid() {
  std::lock_guard<std::mutex> g(x_.mutex());
  if (!x_.ok()) return std::nullopt;
  // Events first: one that arrives after the read below marks the next call's answer stale.
  if (front_may_have_changed() || !front_known_) {
    front_pid_ = read_frontmost_pid();
    front_known_ = true;
  }
  return front_pid_;
}

// The first call selects the root's events and reports a change, since nothing earlier could have
// been noticed. Later calls empty the whole queue, so that one burst of events causes one new
// read.
bool EwmhWorkspace::front_may_have_changed() {
  Display* d = x_.display();
  if (!watching_root_) {
    active_atom_ = x_.atom("_NET_ACTIVE_WINDOW");
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask | FocusChangeMask);
    watching_root_ = true;
    return true;
  }
  bool changed = false;
  // Only reads what already came in: no request goes to the server.
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    // The root reports changes to its other properties too; comparing the atom keeps those from
    // forcing a read.
    if (ev.type == PropertyNotify)
      changed = changed || ev.xproperty.atom == active_atom_;
    else if (ev.type == FocusIn || ev.type == FocusOut)
      changed = true;
  }
  return changed;
}

std::optional<int> EwmhWorkspace::read_frontmost_pid() {
  Display* d = x_.display();
  auto active = x_.cardinals(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
  // An active window without a process id ends the search: the focus is not consulted then.
  if (!active.empty() && active[0]) return pid_of(active[0]);
  // No window manager: the window holding the input focus speaks for the front application. Its
  // top-level reports the focus leaving it; focus moving off the root or None reaches the root.
  int revert = 0;
  Window focus = 0;
  XGetInputFocus(d, &focus, &revert);
  for (int attempt = 0;; ++attempt) {
    // None is 0 and PointerRoot is 1, so this catches both cases where no particular window has
    // the focus.
    if (focus <= PointerRoot) return std::nullopt;
    std::optional<int> found;
    // Climbs from the focused window towards the root. The first process id met is kept, but the
    // climb goes on, because the top-level must be reached to select its focus events.
    for (Window w = focus; w;) {
      if (!found) found = pid_of(w);
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
      if (children) XFree(children);
      if (parent == root) {
        XSelectInput(d, w, FocusChangeMask);
        break;
      }
      w = parent;
    }
    // The top-level reports the focus leaving it only from when the server took the selection: a
    // focus that moved before then would never be told. A reply to a later request proves it taken.
    Window now = 0;
    XGetInputFocus(d, &now, &revert);
    // On the fourth pass the answer is taken even if the focus moved again, so a restless focus
    // cannot keep this loop, and the mutex, busy.
    if (now == focus || attempt == 3) return found;
    focus = now;
  }
}

std::optional<RunningApp> EwmhWorkspace::app(int pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists("/proc/" + std::to_string(pid), ec)) return std::nullopt;
  RunningApp a;
  a.pid = pid;
  // The kernel cuts this name to 15 characters, so a longer program name arrives shortened.
  a.name = proc_entry_line(pid, "comm");
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  // The exe link of another user's process is usually unreadable; the short name then serves as
  // the id. Otherwise "/usr/bin/foo" gives "foo".
  a.bundle_id = ec ? a.name : exe.filename().string();
  return a;
}

std::vector<unsigned long> EwmhWorkspace::clients_front_to_back() {
  Display* d = x_.display();
  auto stacking = x_.cardinals(DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING");
  if (stacking.empty()) {
    // Without a window manager the root's children are the toplevels, bottom to top.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) && children) {
      stacking.assign(children, children + n);
      XFree(children);
    }
  }
  // Both sources list the bottom window first: A, B, C with C on top becomes C, B, A.
  std::reverse(stacking.begin(), stacking.end());
  return stacking;
}

// Picks the process's topmost listed window. True means that the request was sent, not that the
// window has come to the front.
bool EwmhWorkspace::activate(int pid) {
  std::lock_guard<std::mutex> g(x_.mutex());
  if (!x_.ok() || pid <= 0) return false;
  Display* d = x_.display();
  for (unsigned long w : clients_front_to_back()) {
    if (pid_of(w) != pid) continue;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = x_.atom("_NET_ACTIVE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager: the window manager does not second-guess it
    ev.xclient.data.l[1] = CurrentTime;
    // Window managers listen on the root with these masks, which is why the message goes there and
    // not to the window itself.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    // Without a window manager nothing acts on the message, and this raise is what brings the
    // window up.
    XRaiseWindow(d, w);
    // No reply is awaited, so without the flush the requests could linger in Xlib's buffer.
    XFlush(d);
    return true;
  }
  return false;
}

std::vector<ListedWindow> EwmhWorkspace::on_screen_windows() {
  std::vector<ListedWindow> out;
  std::lock_guard<std::mutex> g(x_.mutex());
  if (!x_.ok()) return out;
  double scale;
  {
    // Taken inside the connection's mutex; code that needs both must keep this order to avoid a
    // deadlock. The scale is copied so that this lock is not held during the X calls below.
    std::lock_guard<std::mutex> dg(displays_mutex_);
    scale = scale_;
  }
  Display* d = x_.display();
  const unsigned long dock = x_.atom("_NET_WM_WINDOW_TYPE_DOCK");
  const unsigned long above = x_.atom("_NET_WM_STATE_ABOVE");
  const unsigned long hidden = x_.atom("_NET_WM_STATE_HIDDEN");
  for (unsigned long w : clients_front_to_back()) {
    XWindowAttributes attrs{};
    // Leaves out windows that have gone since the list was read, that are not viewable, or that
    // take input without drawing.
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable || attrs.c_class == InputOnly) continue;
    auto states = x_.cardinals(w, "_NET_WM_STATE");
    if (std::find(states.begin(), states.end(), hidden) != states.end()) continue;
    auto types = x_.cardinals(w, "_NET_WM_WINDOW_TYPE");
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame; this finds the origin on the root.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    ListedWindow lw;
    lw.layer = window_layer(std::find(types.begin(), types.end(), dock) != types.end(),
                            std::find(states.begin(), states.end(), above) != states.end());
    lw.owner_pid = pid_of(w).value_or(0);
    WindowApp owner = describe_window_app(read_window_app_facts(x_, w, lw.owner_pid), desktop_entry_name);
    lw.owner_name = std::move(owner.name);
    lw.owner_ids = std::move(owner.ids);
    // At scale 2, a window at x 300 and 800 wide is listed at 150 and 400 wide.
    lw.bounds = Rect{x / scale, y / scale, attrs.width / scale, attrs.height / scale};
    lw.number = static_cast<std::uint32_t>(w);
    auto opacity = x_.cardinals(w, "_NET_WM_WINDOW_OPACITY");
    // Opacity is a 32-bit share of 0xffffffff, held in a long; the mask drops higher bits that
    // sign extension may have set. 0x80000000 gives about 0.5. Without the property, alpha keeps
    // its default.
    if (!opacity.empty()) lw.alpha = static_cast<double>(opacity[0] & 0xffffffffUL) / 4294967295.0;
    out.push_back(std::move(lw));
  }
  return out;
}

}  // namespace kivo::platform::linux_desktop
