/*
 * Turns a box into the stretch of rim the anchor may use, converts between an anchor and its ratio
 * along that stretch, and tests a point against two rectangles that approximate the body.
 */
#include "perch/rim_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::window_perch {

RimSpan rim_span(const InputBox& box) {
  const double w = std::max(box.right - box.left, 1.0);
  if (w <= 120) {
    const double centre = box.left + w / 2;
    return {centre, centre};
  }
  // A box from 100 to 500 is 400 wide, so its span is 148 to 444.
  const bool wide = w >= 280;
  const double low = box.left + (wide ? 48 : 44);
  const double high = std::max(box.right - (wide ? 56 : 48), low);
  return {low, high};
}

double rim_ratio(const RimSpan& span, double anchor_x) {
  const double a = std::clamp(anchor_x, span.low, span.high);
  // The divisor is at least 1, so a centre-only span gives ratio 0 instead of dividing by zero. On
  // 148 to 444, anchor 222 gives 74 / 296 = 0.25, which rim_anchor turns back into 222.
  return std::clamp((a - span.low) / std::max(span.high - span.low, 1.0), 0.0, 1.0);
}

double rim_anchor(const RimSpan& span, double ratio) {
  const double r = std::clamp(ratio, 0.0, 1.0);
  return std::clamp(span.low + r * (span.high - span.low), span.low, span.high);
}

bool hits_pet_body(ScreenPoint perch, ScreenPoint p) {
  const double dx = p.x - perch.x;
  const double dy = p.y - perch.y;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  if (dx < 0 || dx > 180 || dy < 42 || dy > 179) return false;
  // The lower left reaches further out: offset (20, 100) hits, (20, 60) does not.
  return (dx >= 34 && dx <= 152) || (dx >= 18 && dx <= 74 && dy >= 92);
}

}  // namespace kivo::window_perch
