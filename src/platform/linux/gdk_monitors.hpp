#pragma once
// Monitors as GDK reports them, in physical pixels.
#include <optional>
#include <vector>

#include "platform/geometry.hpp"

typedef struct _GdkMonitor GdkMonitor;
typedef struct _GdkDisplay GdkDisplay;

namespace kivo::platform::linux_desktop {

Monitor monitor_of(GdkMonitor* monitor);
std::vector<Monitor> all_monitors(GdkDisplay* display);
// The primary monitor, else the first one; nullopt without a display or monitors.
std::optional<Monitor> primary_of(GdkDisplay* display);

}  // namespace kivo::platform::linux_desktop
