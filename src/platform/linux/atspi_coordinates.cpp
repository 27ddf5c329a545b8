#include "platform/linux/atspi_coordinates.hpp"

#include <cmath>

#include "platform/linux/atspi_vocabulary.hpp"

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

double units_per_point(std::string_view toolkit_name, double display_scale) {
  if (!(display_scale > 1.0) || !std::isfinite(display_scale)) return 1.0;
  return toolkit_reports_logical_units(toolkit_name) ? 1.0 : display_scale;
}

void AtspiCoordinates::set_display_scale(double scale) {
  scale_.store(std::isfinite(scale) && scale > 1.0 ? scale : 1.0);
}

double AtspiCoordinates::factor_for(const AtspiElement& e) {
  const double scale = scale_.load();
  if (scale <= 1.0 || e.is_system_wide()) return 1.0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = toolkits_.find(e.bus_name); it != toolkits_.end()) return units_per_point(it->second, scale);
  }
  auto toolkit = nodes_.toolkit_name(e);
  if (!toolkit.ok()) return units_per_point({}, scale);
  std::lock_guard<std::mutex> lock(mutex_);
  // Unique bus names are never reused, so a remembered toolkit stays right.
  if (toolkits_.size() >= kMaxRememberedToolkits) toolkits_.clear();
  toolkits_[e.bus_name] = toolkit.value;
  return units_per_point(toolkit.value, scale);
}

Answer<Rect> AtspiCoordinates::frame(const AtspiElement& e) {
  auto units = nodes_.extents(e);
  if (!units.ok()) return {units.error, {}};
  return {AxError::Ok, extents_in_points(units.value, factor_for(e))};
}

}  // namespace kivo::platform::linux_desktop
