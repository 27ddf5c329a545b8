#include "platform/linux/gdk_monitors.hpp"

#include <gdk/gdk.h>

#include <algorithm>

namespace kivo::platform::linux_desktop {

Monitor monitor_of(GdkMonitor* monitor) {
  Monitor m;
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  const char* model = gdk_monitor_get_model(monitor);
  m.name = model ? model : "";
  m.position = {geometry.x * s, geometry.y * s};
  m.size = {static_cast<std::uint32_t>(std::max(0, geometry.width * s)), static_cast<std::uint32_t>(std::max(0, geometry.height * s))};
  m.work_area_position = {work.x * s, work.y * s};
  m.work_area_size = {static_cast<std::uint32_t>(std::max(0, work.width * s)), static_cast<std::uint32_t>(std::max(0, work.height * s))};
  m.scale_factor = s;
  return m;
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
