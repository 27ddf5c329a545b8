/*
 * Converts between an application's own extent units and logical points through one factor k, the
 * units per point. frame() reads the raw extents, then factor_for() picks k from the display
 * scale, the toolkit units remembered per bus name and, where those need it, the element's role.
 * The scale is atomic and the remembered units sit behind a mutex.
 */
#include "platform/linux/atspi_coordinates.hpp"

#include <cmath>
#include <optional>


namespace kivo::platform::linux_desktop {
namespace {

constexpr std::size_t kMaxRememberedToolkits = 512;

}  // namespace

Rect extents_in_points(const Extents& units, double k) {
  return Rect{units.x / k, units.y / k, units.width / k, units.height / k};
}

std::pair<int, int> point_in_units(LogicalPoint p, double k) {
  // Flooring keeps the round trip exact: x <= p*k < x+w holds for the integer x exactly when
  // x <= floor(p*k) < x+w.
  return {static_cast<int>(std::floor(p.x * k)), static_cast<int>(std::floor(p.y * k))};
}

double units_per_point(ExtentUnits units, Placement where, double display_scale) {
  // The negated comparison also catches NaN, which compares false with everything.
  if (!(display_scale > 1.0) || !std::isfinite(display_scale)) return 1.0;
  switch (units) {
    case ExtentUnits::Logical:
      return 1.0;
    case ExtentUnits::LogicalWindows:
      // At scale 2 a window's extents divide by 1 and its content's by 2.
      return where == Placement::Window ? 1.0 : display_scale;
    case ExtentUnits::Pixels:
      break;
  }
  return display_scale;
}

void AtspiCoordinates::set_display_scale(double scale) {
  scale_.store(std::isfinite(scale) && scale > 1.0 ? scale : 1.0);
}

double AtspiCoordinates::factor_for(const AtspiElement& e, Placement where) {
  const double scale = scale_.load();
  // At scale 1 every kind of unit gives 1, so nothing is asked of the application.
  if (scale <= 1.0 || e.is_system_wide()) return 1.0;
  std::optional<ExtentUnits> units;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = units_.find(e.bus_name); it != units_.end()) units = it->second;
  }
  if (!units) {
    auto toolkit = nodes_.toolkit_name(e);
    if (!toolkit.ok()) return units_per_point(ExtentUnits::Pixels, where, scale);
    units = extent_units_of(toolkit.value);
    // The lock is not held while the toolkit is asked, so two threads may both ask; the later one
    // overwrites the entry.
    std::lock_guard<std::mutex> lock(mutex_);
    // Unique bus names are never reused, so a remembered toolkit stays right.
    if (units_.size() >= kMaxRememberedToolkits) units_.clear();
    units_[e.bus_name] = *units;
  }
  if (*units == ExtentUnits::LogicalWindows && where == Placement::Unknown) {
    // An unreadable role leaves the element as content, so the full scale applies.
    auto role = nodes_.role(e);
    where = role.ok() && is_window_role(role.value) ? Placement::Window : Placement::Content;
  }
  return units_per_point(*units, where, scale);
}

Answer<Rect> AtspiCoordinates::frame(const AtspiElement& e, Placement where) {
  auto units = nodes_.extents(e);
  if (!units.ok()) return {units.error, {}};
  return {AxError::Ok, extents_in_points(units.value, factor_for(e, where))};
}

}  // namespace kivo::platform::linux_desktop
