#pragma once
// Geometry in the platform's units: physical pixels as integers (positions signed, sizes unsigned),
// logical points as doubles.
#include <cstdint>
#include <string>

namespace kivo::platform {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPoint {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  bool operator==(const Rect&) const = default;
};

// The window's origin (logical points) that leaves only the pixel at its lower right corner on the
// screen, at the screen's top left: mapped there, a window's page lays out and paints unseen (a
// window wholly off the screen counts as hidden to it).
inline LogicalPoint off_screen_corner(LogicalSize size) { return {1 - size.width, 1 - size.height}; }
// Whether a window at `origin` lies there, or further off the screen.
inline bool at_off_screen_corner(LogicalPoint origin, LogicalSize size) {
  return origin.x + size.width <= 2 && origin.y + size.height <= 2;
}

struct Monitor {
  std::string name;
  PhysicalPosition position;  // physical
  PhysicalSize size;          // physical
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

}  // namespace kivo::platform
