/*
 * Computes a perch position from the input surface, the display and the request, keeping no state
 * between calls. It first settles the box top, then picks an anchor along the box and moves it
 * clear of a tray. The display holding that anchor then decides the placement: above the box if
 * there is room, else to its right, else to its left, else near the top of the display if the
 * request allows it.
 */
#include "perch/surface_target.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::window_perch {
namespace {

constexpr double kWideBox = 280;
constexpr double kRoomAbove = 206;
constexpr double kSideRoom = 140;
constexpr double kFeetGap = 2;

bool finite_rect(const platform::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

std::optional<DetectedRimTarget> build_surface_target(platform::Workspace& workspace, const ComposerSurface& surface,
                                                      const SurfaceTargetRequest& request) {
  // The anchor clamp is only meaningful for finite numbers; anything else has no placement.
  if (!finite_rect(surface.box)) return std::nullopt;
  const double left = surface.box.x;
  double top = surface.box.y;
  const double right = surface.box.x + surface.box.width;
  const double bottom = surface.box.y + surface.box.height;

  // While an input method composes, the box may grow up by a candidate line: the pet stays put.
  if (request.ime_composing && request.previous_box && request.previous_box->window_number == request.window_number) {
    const InputBox& prev = request.previous_box->box;
    // Screen y grows downwards, so a positive rise means the top moved up. With the bottom and
    // left edges nearly unchanged, a move from 700 to 676 is a rise of 24 and the top stays at
    // 700, in the returned box as well.
    const double rise = prev.top - top;
    if (std::fabs(prev.bottom - bottom) <= 2.5 && std::fabs(prev.left - left) <= 6 && rise >= 0.5 && rise <= 34)
      top = prev.top;
  }

  const double w = right - left;
  const bool wide = w >= kWideBox;
  const double lo = left + (wide ? 80 : 56);
  // Never below lo, because std::clamp needs ordered bounds; on a box 100 wide both become left +
  // 56.
  const double hi = std::max(right - (wide ? 140 : 64), lo);
  // For a box at 100 with width 1000 the limits are 180 and 960, and the anchor is 780.
  double anchor = std::clamp(left + w * (wide ? 0.68 : 0.58), lo, hi);

  double placement_top = top;
  if (surface.upper_tray && finite_rect(*surface.upper_tray)) {
    const platform::Rect& t = *surface.upper_tray;
    const double t_right = t.x + t.width;
    const double t_bottom = t.y + t.height;
    // Only a tray that ends close to the box top and lies under the anchor, margins included,
    // moves the pet. With a tray from 300 to 750, anchor 780 is inside the margin and moves to
    // 828.
    if (t.y < top && t_bottom > top - 136 && t_bottom <= top + 12 && anchor > t.x - 50 && anchor < t_right + 78) {
      if (t_right + 78 <= hi) {
        anchor = t_right + 78;
      } else if (t.x - 50 >= lo) {
        anchor = t.x - 50;
      } else {
        // Neither side has room within the limits, so the pet stands on the tray itself and the
        // room above is measured from the tray's top.
        anchor = t.x + t.width / 2;
        placement_top = t.y;
      }
    }
  }

  auto display = workspace.display_containing({anchor, std::max(placement_top, request.window_bounds.y)});
  if (!display) return std::nullopt;
  const platform::Rect& d = *display;

  RimSource source;
  double px;
  double py;
  // The 206 points guarantee that the pet window starts at least 28 below the display's top: a top
  // at 208 gives a perch y of 28.
  if (placement_top - kFeetGap - d.y >= kRoomAbove) {
    source = RimSource::InputBox;
    px = anchor - kPetAnchorOffset;
    py = placement_top - kFeetGap - kPetRise;
  } else {
    const double side_y = std::max(placement_top - 42, d.y + 32);
    if (d.x + d.width - right >= kSideRoom) {
      source = RimSource::SideRim;
      px = right - 22;
      py = side_y;
    } else if (left - d.x >= kSideRoom) {
      source = RimSource::SideRim;
      px = left - 158;
      py = side_y;
    } else {
      if (!request.top_fallback) return std::nullopt;
      const double fallback_y = d.y + 28;
      // The feet would be 206 below the display's top, so the box must end at least 262 below it.
      if (bottom - (fallback_y + kPetRise) < 56) return std::nullopt;
      // Reported like a perch on the box, so the source alone does not tell the two apart.
      source = RimSource::InputBox;
      px = anchor - kPetAnchorOffset;
      py = fallback_y;
    }
  }

  DetectedRimTarget target;
  target.box = InputBox{left, right, top, bottom};
  target.window_number = request.window_number;
  target.app_name = request.app_name;
  target.source = source;
  target.perch_x = px;
  target.perch_y = py;
  return target;
}

}  // namespace kivo::window_perch
