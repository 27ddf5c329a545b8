#include "platform/linux/window_sight.hpp"

#include <gtk/gtk.h>

#include "platform/linux/window_cover.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {

struct WindowSight::Watched {
  WindowSight* sight;
  GtkWidget* window;
  std::string label;
  std::vector<gulong> handlers;
};

namespace {

// The window was mapped or unmapped, minimised or restored, moved or resized.
gboolean on_window_change(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowSight::Watched*>(data)->sight->schedule_check();
  return FALSE;
}

// Windows coming, going, moving or restacking on the root may cover or uncover ours.
GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const int type = static_cast<XEvent*>(xevent)->type;
  if (type == ConfigureNotify || type == MapNotify || type == UnmapNotify || type == DestroyNotify ||
      type == CirculateNotify || type == ReparentNotify)
    static_cast<WindowSight*>(data)->schedule_check();
  return GDK_FILTER_CONTINUE;
}

bool covered(GtkWidget* window) {
  if (gdk_screen_is_composited(gtk_widget_get_screen(window))) return false;
  GdkWindow* w = gtk_widget_get_window(window);
  if (!w || !GDK_IS_X11_WINDOW(w)) return false;
  // A window above may go away between two requests: its errors are expected, and GDK would end
  // the program over one it was not told to expect.
  GdkDisplay* display = gdk_window_get_display(w);
  gdk_x11_display_error_trap_push(display);
  const bool covered = window_fully_covered(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(w));
  gdk_x11_display_error_trap_pop_ignored(display);
  return covered;
}

}  // namespace

WindowSight::WindowSight(PageVisibility& visibility) : visibility_(visibility) {}

WindowSight::~WindowSight() {
  if (idle_) g_source_remove(idle_);
  for (auto& w : watched_)
    for (gulong h : w->handlers) g_signal_handler_disconnect(w->window, h);
  if (screen_) g_signal_handlers_disconnect_by_data(screen_, this);
  if (root_watched_)
    if (GdkWindow* root = gdk_get_default_root_window()) gdk_window_remove_filter(root, on_root_event, this);
}

void WindowSight::watch(GtkWidget* window, const std::string& label) {
  if (!screen_) {
    if (GdkScreen* screen = gtk_widget_get_screen(window)) {
      g_signal_connect_swapped(screen, "composited-changed", G_CALLBACK(+[](WindowSight* self) {
                                 self->follow_compositor();
                                 self->schedule_check();
                               }),
                               this);
      screen_ = screen;
      follow_compositor();
    }
  }
  auto w = std::make_unique<Watched>(Watched{this, window, label, {}});
  Watched* raw = w.get();
  for (const char* signal : {"map-event", "unmap-event", "configure-event", "window-state-event"})
    w->handlers.push_back(g_signal_connect(window, signal, G_CALLBACK(on_window_change), raw));
  watched_.push_back(std::move(w));
}

// Other windows are followed only while they can cover ours: under a compositor nothing does, and
// their every move would wake this thread for nothing.
void WindowSight::follow_compositor() {
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return;
  const bool want = !gdk_screen_is_composited(gdk_window_get_screen(root));
  if (want == root_watched_) return;
  if (want) {
    root_mask_ = gdk_window_get_events(root);
    gdk_window_set_events(root, GdkEventMask(root_mask_ | GDK_SUBSTRUCTURE_MASK));
    gdk_window_add_filter(root, on_root_event, this);
  } else {
    gdk_window_remove_filter(root, on_root_event, this);
    gdk_window_set_events(root, GdkEventMask(root_mask_));
  }
  root_watched_ = want;
}

void WindowSight::schedule_check() {
  if (idle_) return;
  idle_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WindowSight*>(data);
        self->idle_ = 0;
        self->check_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowSight::check_now() {
  for (auto& w : watched_) {
    const bool mapped = gtk_widget_get_mapped(w->window);
    GdkWindow* gw = gtk_widget_get_window(w->window);
    const bool iconified = gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
    visibility_.set_mapped(w->label, mapped);
    visibility_.set_iconified(w->label, iconified);
    visibility_.set_fully_obscured(w->label, mapped && !iconified && covered(w->window));
  }
}

}  // namespace kivo::platform::linux_desktop
