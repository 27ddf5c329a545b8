/*
 * Keeps one flag for each kind of tray host and calls back when their combination changes. A bus
 * name watch sets the notifier flag, while XFixes events, caught by a GDK filter, make the X
 * selection's owner be read again. Both paths note the old answer, update their flag and let
 * report() compare.
 */
#include "platform/linux/tray_host_watch.hpp"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <X11/extensions/Xfixes.h>
#include "platform/linux/x11_undef.hpp"

#include <string>

namespace kivo::platform::linux_desktop {
namespace {

constexpr const char* kNotifierWatcher = "org.kde.StatusNotifierWatcher";

// Null where GDK does not run on X11, such as on Wayland; the bus name alone then decides.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

GdkFilterReturn selection_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* watch = static_cast<TrayHostWatch*>(data);
  auto* ev = static_cast<XEvent*>(xevent);
  // XFixes event numbers start at a base the server assigns, so the type is checked against it
  // before the cast. The event is passed on in either case.
  if (ev->type != watch->xfixes_event_base() + XFixesSelectionNotify) return GDK_FILTER_CONTINUE;
  if (reinterpret_cast<const XFixesSelectionNotifyEvent*>(ev)->selection == watch->xembed_selection())
    watch->recheck_xembed_host();
  return GDK_FILTER_CONTINUE;
}

}  // namespace

TrayHostWatch::TrayHostWatch(std::function<void(bool present)> changed) : changed_(std::move(changed)) {
  if (Display* dpy = x_display()) {
    // Each X screen has its own tray selection: screen 0 gives "_NET_SYSTEM_TRAY_S0".
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
    xembed_selection_ = XInternAtom(dpy, name.c_str(), False);
    int event_base = 0, error_base = 0;
    if (XFixesQueryExtension(dpy, &event_base, &error_base)) {
      xfixes_event_base_ = event_base;
      XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), xembed_selection_,
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
      gdk_window_add_filter(nullptr, selection_filter, this);
    }
    // Read after the events are selected, so an owner arriving in between still sends one. This
    // first value is not reported through the callback.
    xembed_host_ = XGetSelectionOwner(dpy, xembed_selection_) != 0;
  }
  // Without a session bus the watcher reports the name vanished, which is the answer.
  watch_id_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kNotifierWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<TrayHostWatch*>(self)->set_notifier_host(true);
      },
      +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<TrayHostWatch*>(self)->set_notifier_host(false); },
      this, nullptr);
}

TrayHostWatch::~TrayHostWatch() {
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  // The base stays -1 unless the filter was added.
  if (xfixes_event_base_ >= 0) gdk_window_remove_filter(nullptr, selection_filter, this);
}

void TrayHostWatch::set_notifier_host(bool present) {
  const bool was = this->present();
  notifier_host_ = present;
  report(was);
}

void TrayHostWatch::recheck_xembed_host() {
  const bool was = present();
  Display* dpy = x_display();
  xembed_host_ = dpy && XGetSelectionOwner(dpy, xembed_selection_) != 0;
  report(was);
}

void TrayHostWatch::report(bool was) {
  // With a notifier host present, an X tray coming or going leaves the answer true and calls
  // nothing.
  if (present() != was && changed_) changed_(present());
}

}  // namespace kivo::platform::linux_desktop
