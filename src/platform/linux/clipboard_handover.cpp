#include "platform/linux/clipboard_handover.hpp"

#include <gtk/gtk.h>

#include <memory>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr unsigned long kNone = 0;  // Xlib's None, whose macro is undefined here

// One request on its way: the window the answer comes to, and what ends the wait.
struct Pending {
  Display* display = nullptr;
  ::Window requestor = 0;
  Atom manager = 0;
  guint timer = 0;
  guint settle = 0;
  Handover outcome = Handover::NoAnswer;
  std::function<void(Handover)> done;
};

void settle(Pending* pending);

GdkFilterReturn answer_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const auto* ev = static_cast<const XEvent*>(xevent);
  if (ev->type != SelectionNotify || ev->xselection.requestor != pending->requestor ||
      ev->xselection.selection != pending->manager)
    return GDK_FILTER_CONTINUE;
  // Settled from an idle call: the filter list is not changed while GDK walks it.
  if (!pending->settle) {
    pending->outcome = ev->xselection.property != kNone ? Handover::Kept : Handover::Refused;
    pending->settle = g_idle_add(
        [](gpointer p) -> gboolean {
          static_cast<Pending*>(p)->settle = 0;
          settle(static_cast<Pending*>(p));
          return G_SOURCE_REMOVE;
        },
        pending);
  }
  return GDK_FILTER_REMOVE;
}

void settle(Pending* pending) {
  std::unique_ptr<Pending> owned(pending);
  gdk_window_remove_filter(nullptr, answer_filter, pending);
  if (pending->timer) g_source_remove(pending->timer);
  if (pending->settle) g_source_remove(pending->settle);
  XDestroyWindow(pending->display, pending->requestor);
  XFlush(pending->display);
  auto done = std::move(pending->done);
  done(pending->outcome);
}

// Whether the owner of CLIPBOARD is one of this program's own windows (GDK wraps other programs'
// windows too, as foreign ones).
bool serves_clipboard(GdkDisplay* display, Display* dpy) {
  const ::Window owner = XGetSelectionOwner(dpy, gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD"));
  if (owner == kNone) return false;
  GdkWindow* window = gdk_x11_window_lookup_for_display(display, owner);
  return window && gdk_window_get_window_type(window) != GDK_WINDOW_FOREIGN;
}

}  // namespace

void hand_clipboard_to_manager(std::chrono::milliseconds bound, std::function<void(Handover)> done) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return done(Handover::NotServed);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  if (!serves_clipboard(display, dpy)) return done(Handover::NotServed);
  const Atom manager = gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD_MANAGER");
  if (XGetSelectionOwner(dpy, manager) == kNone) return done(Handover::NoManager);

  auto pending = std::make_unique<Pending>();
  pending->display = dpy;
  pending->manager = manager;
  pending->done = std::move(done);
  // A window of its own to hear the answer on, unmapped, so no other request shares it.
  pending->requestor = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
  Pending* raw = pending.release();
  gdk_window_add_filter(nullptr, answer_filter, raw);
  raw->timer = g_timeout_add(static_cast<guint>(bound.count()), [](gpointer p) -> gboolean {
    static_cast<Pending*>(p)->timer = 0;
    settle(static_cast<Pending*>(p));
    return G_SOURCE_REMOVE;
  }, raw);
  // No list of targets (property None): the manager keeps every form the clipboard offers.
  XConvertSelection(dpy, manager, gdk_x11_get_xatom_by_name_for_display(display, "SAVE_TARGETS"), kNone, raw->requestor,
                    CurrentTime);
  XFlush(dpy);
}

}  // namespace kivo::platform::linux_desktop
