/*
 * Answers monitor queries from a map keyed by the GdkMonitor pointer, reading from GDK only on a
 * miss. Asking for a monitor or for the generation first sees that the change listeners are set
 * up. Listing and primary lookup go through the same cached path. Screen signals and property
 * events on the X root window empty the map and raise the generation in one step, so a copy kept
 * under an older number counts as stale.
 */
#include "platform/linux/gdk_monitors.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <map>

#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// GDK is used from the main thread only, and so is this.
struct MonitorCache {
  std::map<GdkMonitor*, Monitor> known;
  std::uint64_t generation = 1;
  bool watching = false;
};

MonitorCache& cache() {
  static MonitorCache c;
  return c;
}

void forget_monitors() {
  cache().known.clear();
  ++cache().generation;
}

// Panels and docks publish the work area on the root window.
GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type == PropertyNotify) {
    static const Atom workarea = XInternAtom(ev->xproperty.display, "_NET_WORKAREA", False);
    static const Atom desktop = XInternAtom(ev->xproperty.display, "_NET_CURRENT_DESKTOP", False);
    // _NET_WORKAREA holds one rectangle per desktop, so switching desktops can change the area
    // that applies while that property stays the same.
    if (ev->xproperty.atom == workarea || ev->xproperty.atom == desktop) forget_monitors();
  }
  return GDK_FILTER_CONTINUE;
}

void watch_changes() {
  MonitorCache& c = cache();
  if (c.watching) return;
  c.watching = true;
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer) { forget_monitors(); }), nullptr);
    g_signal_connect(screen, "size-changed", G_CALLBACK(+[](GdkScreen*, gpointer) { forget_monitors(); }), nullptr);
    GdkWindow* root = gdk_screen_get_root_window(screen);
    if (root && GDK_IS_X11_WINDOW(root)) {
      // Setting the events replaces the mask, so the old bits are kept; without the property bit
      // GDK would not ask X for the root's property changes.
      gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
      gdk_window_add_filter(root, on_root_event, nullptr);
    }
  }
}

Monitor read_monitor(GdkMonitor* monitor) {
  Monitor m;
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  const char* model = gdk_monitor_get_model(monitor);
  m.name = model ? model : "";
  // GDK reports logical pixels: at scale 2 a 1280x720 monitor at x 1280 becomes 2560x1440 at x
  // 2560.
  m.position = {geometry.x * s, geometry.y * s};
  // Clamped before the cast, since -1 would turn into 4294967295.
  m.size = {static_cast<std::uint32_t>(std::max(0, geometry.width * s)), static_cast<std::uint32_t>(std::max(0, geometry.height * s))};
  m.work_area_position = {work.x * s, work.y * s};
  m.work_area_size = {static_cast<std::uint32_t>(std::max(0, work.width * s)), static_cast<std::uint32_t>(std::max(0, work.height * s))};
  m.scale_factor = s;
  return m;
}

}  // namespace

std::uint64_t monitors_generation() {
  watch_changes();
  return cache().generation;
}

Monitor monitor_of(GdkMonitor* monitor) {
  watch_changes();
  auto& known = cache().known;
  auto it = known.find(monitor);
  if (it != known.end()) return it->second;
  // Returned by value, so the caller's copy outlives a later clearing of the map.
  return known.emplace(monitor, read_monitor(monitor)).first->second;
}

std::vector<Monitor> all_monitors(GdkDisplay* display) {
  std::vector<Monitor> out;
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(m));
  return out;
}

std::optional<Monitor> primary_of(GdkDisplay* display) {
  if (!display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return monitor_of(m);
}

}  // namespace kivo::platform::linux_desktop
