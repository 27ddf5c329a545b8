#pragma once
// Coordinates between AT-SPI and the program. AT-SPI defines extents in screen pixels; the
// program speaks logical points (pixels divided by the display scale). Toolkits that scale
// themselves (see toolkit_reports_logical_units) already answer in their own logical units, which
// follow the same session scale, so their factor is 1; the others are taken at AT-SPI's word.
// Each application's toolkit is asked once and remembered.
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/geometry.hpp"
#include "platform/linux/atspi_nodes.hpp"

namespace kivo::platform::linux_desktop {

// Extents given in units (k units per logical point) as a logical rectangle.
Rect extents_in_points(const Extents& units, double units_per_point);
// A logical point as the unit the application takes; inside extents_in_points(e) exactly when the
// result is inside e.
std::pair<int, int> point_in_units(LogicalPoint p, double units_per_point);
// Units per logical point for an application of that toolkit on a display of that scale.
double units_per_point(std::string_view toolkit_name, double display_scale);

class AtspiCoordinates {
 public:
  explicit AtspiCoordinates(AtspiNodes& nodes) : nodes_(nodes) {}

  // The display scale of the platform (1 when nothing scales); values below 1 count as 1.
  void set_display_scale(double scale);
  double display_scale() const { return scale_.load(); }

  // Units per logical point for the application that owns e. A toolkit that cannot be read now
  // is not remembered, and the element is taken at AT-SPI's word.
  double factor_for(const AtspiElement& e);
  // The element's frame in logical points.
  Answer<Rect> frame(const AtspiElement& e);

 private:
  AtspiNodes& nodes_;
  std::atomic<double> scale_{1.0};
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> toolkits_;  // bus name -> toolkit name
};

}  // namespace kivo::platform::linux_desktop
