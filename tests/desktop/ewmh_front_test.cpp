// The front application as the Linux workspace reports it, kept from X events rather than asked on
// every call: each change of focus or of _NET_ACTIVE_WINDOW made by another client must show in
// the next answers. Run on an Xvfb of its own without a window manager; exits 0 when every case holds.
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/linux/ewmh_workspace.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "platform/linux/x11_undef.hpp"

using kivo::platform::linux_desktop::EwmhWorkspace;

namespace {

Display* d = nullptr;
int failures = 0;

Window make_window(Window parent, long pid) {
  Window w = XCreateSimpleWindow(d, parent, 0, 0, 40, 40, 0, 0, 0);
  if (pid) {
    unsigned long value = static_cast<unsigned long>(pid);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  }
  XMapWindow(d, w);
  return w;
}

void set_active(Window w) {
  Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  if (w == 0) {
    XDeleteProperty(d, DefaultRootWindow(d), active);
    return;
  }
  unsigned long value = w;
  XChangeProperty(d, DefaultRootWindow(d), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

// The workspace sees another client's change once the server's event reached its connection:
// asks until the answer matches, for as long as a busy machine may take.
void expect(EwmhWorkspace& ws, std::optional<int> want, const char* what) {
  XSync(d, False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::optional<int> got;
  do {
    got = ws.frontmost_pid();
    if (got == want) break;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < deadline);
  // Settled: asking again without a change keeps the answer.
  if (got == want && ws.frontmost_pid() == want) return;
  std::fprintf(stderr, "FAIL %s: want %d, got %d\n", what, want.value_or(-1), got.value_or(-1));
  ++failures;
}

}  // namespace

int main() {
  d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  Window a = make_window(root, 1111), b = make_window(root, 2222);
  Window a_child = make_window(a, 0);
  Window plain = make_window(root, 0);  // no pid anywhere
  XSync(d, False);

  EwmhWorkspace ws;
  XSetInputFocus(d, a, RevertToPointerRoot, CurrentTime);
  expect(ws, 1111, "focus on a top-level");
  XSetInputFocus(d, b, RevertToPointerRoot, CurrentTime);
  expect(ws, 2222, "focus moved to another top-level");
  XSetInputFocus(d, a_child, RevertToPointerRoot, CurrentTime);
  expect(ws, 1111, "focus on a child: the pid of its top-level");
  XSetInputFocus(d, plain, RevertToPointerRoot, CurrentTime);
  expect(ws, std::nullopt, "focus on a window without a pid");
  XSetInputFocus(d, b, RevertToPointerRoot, CurrentTime);
  expect(ws, 2222, "focus back from there");
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  expect(ws, std::nullopt, "focus following the pointer");
  XSetInputFocus(d, a, RevertToPointerRoot, CurrentTime);
  expect(ws, 1111, "focus from the pointer root to a window");
  XDestroyWindow(d, a);
  expect(ws, std::nullopt, "the focused window destroyed");

  // A window manager's active window wins over the focus and is followed through its changes.
  XSetInputFocus(d, plain, RevertToPointerRoot, CurrentTime);
  set_active(b);
  expect(ws, 2222, "active window set");
  Window c = make_window(root, 3333);
  set_active(c);
  expect(ws, 3333, "active window changed");
  set_active(0);
  expect(ws, std::nullopt, "active window gone: the focus again");
  XSetInputFocus(d, c, RevertToPointerRoot, CurrentTime);
  expect(ws, 3333, "and the focus followed");

  XCloseDisplay(d);
  if (failures == 0) std::printf("ewmh front window: all cases hold\n");
  return failures == 0 ? 0 : 1;
}
