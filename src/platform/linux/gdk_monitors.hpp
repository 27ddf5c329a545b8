#pragma once
// Monitors as GDK reports them, in physical pixels.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"

typedef struct _GdkMonitor GdkMonitor;
typedef struct _GdkDisplay GdkDisplay;

namespace kivo::platform::linux_desktop {

// Kept per monitor until the monitors, the screen size or the work area change (the work area is
// otherwise read from the X server on every call).
Monitor monitor_of(GdkMonitor* monitor);
// Counts those changes, so that callers can keep answers of their own.
std::uint64_t monitors_generation();
std::vector<Monitor> all_monitors(GdkDisplay* display);
// The primary monitor, else the first one; nullopt without a display or monitors.
std::optional<Monitor> primary_of(GdkDisplay* display);

}  // namespace kivo::platform::linux_desktop
