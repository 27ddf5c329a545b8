#pragma once
// Conversions between physical pixels and logical points shared by the pet and panel placement.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kivo::window_manager {

// A scale factor usable as a divisor: anything not a finite number of at least 1 counts as 1.0
// (a platform that reports 0 or NaN must not send windows to infinity).
inline double usable_scale(double scale) { return std::isfinite(scale) && scale >= 1.0 ? scale : 1.0; }

// Nearest integer, halves away from zero, saturating at the type's range (NaN gives 0).
inline std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// As round_i32; a negative value becomes 0.
inline std::uint32_t round_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// Clamp with a lower bound that wins when the range is empty.
inline double clamp_low_first(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

}  // namespace kivo::window_manager
