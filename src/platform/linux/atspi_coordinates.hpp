#pragma once
// Coordinates between AT-SPI and the program. AT-SPI defines extents in screen pixels; the
// program speaks logical points (pixels divided by the display scale). Toolkits that scale
// themselves answer some or all extents in their own logical units, which follow the same session
// scale, so there the factor is 1 (see extent_units_of); the others are taken at AT-SPI's word.
// Each application's toolkit is asked once and remembered.
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/geometry.hpp"
#include "platform/linux/atspi_nodes.hpp"
#include "platform/linux/atspi_vocabulary.hpp"

namespace kivo::platform::linux_desktop {

// Extents given in units (k units per logical point) as a logical rectangle.
Rect extents_in_points(const Extents& units, double units_per_point);
// A logical point as the unit the application takes; inside extents_in_points(e) exactly when the
// result is inside e.
std::pair<int, int> point_in_units(LogicalPoint p, double units_per_point);
// Where an element sits, for toolkits that use two units.
enum class Placement { Unknown, Window, Content };
// Units per logical point for an element of a toolkit of those units on a display of that scale
// (an Unknown placement counts as content).
double units_per_point(ExtentUnits units, Placement where, double display_scale);

class AtspiCoordinates {
 public:
  explicit AtspiCoordinates(AtspiNodes& nodes) : nodes_(nodes) {}

  // The display scale of the platform (1 when nothing scales); values below 1 count as 1.
  void set_display_scale(double scale);
  double display_scale() const { return scale_.load(); }

  // Units per logical point for e. A toolkit that cannot be read now is not remembered, and the
  // element is taken at AT-SPI's word. An unknown placement is settled by e's role where the
  // toolkit needs it.
  double factor_for(const AtspiElement& e, Placement where);
  // The element's frame in logical points.
  Answer<Rect> frame(const AtspiElement& e, Placement where = Placement::Unknown);

 private:
  AtspiNodes& nodes_;
  std::atomic<double> scale_{1.0};
  std::mutex mutex_;
  std::unordered_map<std::string, ExtentUnits> units_;  // bus name -> its toolkit's units
};

}  // namespace kivo::platform::linux_desktop
