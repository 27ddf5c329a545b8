// Dragging the pet: sideways along the rim of the box it perches on (remembering the place per
// application), tearing it off into a free drag, and re-perching a drop near the rim it came from.
#include <algorithm>
#include <cmath>

#include "perch/perch_controller.hpp"
#include "perch/perch_tuning.hpp"
#include "perch/rim_geometry.hpp"

namespace kivo::window_perch {
using namespace std::chrono_literals;
using namespace tuning;

namespace {

bool slides_on_rim(const std::optional<DetectedRimTarget>& t) {
  return t && t->source == RimSource::InputBox && t->box;
}

}  // namespace

void PerchController::begin_drag() {
  native_drag = true;
  // A drag that starts now is not (yet) a rim slide; a stale mark would make a later release act on
  // a rim that is gone.
  rim_drag = false;
  last_input_box.reset();
  last_released.reset();
  cached_input_box.reset();
  target.reset();
  forget_perch_timers();
  stop_flight();
}

// Answers each move of the hand with the point to show. The pet slides along the rim while the
// hand stays near it, and otherwise moves freely; once torn off, it stays free for the rest of the
// drag.
RimDragMove PerchController::on_drag_move_constrained(support::Instant now, double x, double y) {
  auto free_move = [&](bool starts_free) {
    current = ScreenPoint{x, y};
    return RimDragMove{x, y, false, false, starts_free};
  };
  auto tear_off = [&] {
    // The rim must be saved before begin_drag, which resets target but leaves rim_drag_target
    // alone. The release can then still re-perch on it.
    if (target) rim_drag_target = std::move(target);
    begin_drag();
    return free_move(true);
  };
  if (!native_drag) {
    if (!slides_on_rim(target)) return tear_off();
  } else if (!(rim_drag && slides_on_rim(target))) {
    rim_drag = false;
    return free_move(false);
  }

  const InputBox box = *target->box;
  const double anchor = x + kPetAnchorOffset;
  const double perch_y = target->perch_y;
  if (anchor < box.left - kTearOffX || anchor > box.right + kTearOffX || std::abs(y - perch_y) > kTearOffY)
    return tear_off();

  const bool rim_started = !(rim_drag && native_drag);
  native_drag = rim_drag = true;
  stop_flight();
  missing_since.reset();
  last_engagement = now;
  const RimSpan span = rim_span(box);
  // With a span of 200 to 600 and x at 550, the anchor is 644 and is clamped to 600, giving a
  // perch_x of 506.
  const double clamped = std::clamp(anchor, span.low, span.high);
  store_rim_ratio(target->app_name, rim_ratio(span, clamped));
  target->perch_x = clamped - kPetAnchorOffset;
  // Vertically the pet follows only a scaled and capped part of the pull, while target keeps its
  // true perch_y.
  const double shown_y = perch_y + std::clamp((y - perch_y) * kFollowFactor, -kFollowLimit, kFollowLimit);
  current = ScreenPoint{target->perch_x, shown_y};
  return RimDragMove{target->perch_x, shown_y, true, rim_started, false};
}

// Looks for a rim to settle on, in this order: the one being slid along, the one torn off in this
// drag, then one released a short while ago. Without a usable rim the drop becomes a manual move.
DragRelease PerchController::on_drag_release_constrained(support::Instant now, double x, double y) {
  const bool after_rim_drag = rim_drag;
  std::optional<DetectedRimTarget> candidate;
  if (after_rim_drag) {
    candidate = std::move(target);
    target.reset();
  } else if (rim_drag_target) {
    candidate = std::move(rim_drag_target);
    rim_drag_target.reset();
  } else if (last_released) {
    // The released rim is given up whether or not it is recent enough, so it serves one drop at
    // most.
    if (within(released_at, now, kRecentRelease)) candidate = std::move(last_released);
    last_released.reset();
  }
  auto near_rim = [&](const DetectedRimTarget& c) {
    const double anchor = x + kPetAnchorOffset;
    return std::abs(y - c.perch_y) <= kDropNearY && anchor >= c.box->left - kDropNearX &&
           anchor <= c.box->right + kDropNearX;
  };
  // The box is checked before near_rim, which reads it unconditionally. After a rim slide the
  // distance does not matter, because the pet was already held to the rim.
  if (!candidate || !candidate->box || (!after_rim_drag && !near_rim(*candidate))) {
    on_user_manual_drag(now, x, y);
    return DragRelease{x, y, false};
  }

  const RimSpan span = rim_span(*candidate->box);
  const double anchor = std::clamp(x + kPetAnchorOffset, span.low, span.high);
  store_rim_ratio(candidate->app_name, rim_ratio(span, anchor));
  candidate->perch_x = anchor - kPetAnchorOffset;
  // After a slide the pet is shown at the damped position, not under the hand, so the flight has
  // to leave from there to avoid a jump.
  const ScreenPoint start =
      after_rim_drag ? (current ? *current : ScreenPoint{candidate->perch_x, y}) : ScreenPoint{x, y};
  native_drag = rim_drag = false;
  rim_drag_target.reset();
  last_input_box = BoxInWindow{*candidate->box, candidate->window_number};
  target = std::move(candidate);
  missing_since.reset();
  last_engagement = now;
  extend_hold(now + kReperchHold);
  manual_drag_ended_at = now;
  // A quiet time left from an earlier drop would make observe_frame return early and forget the
  // box just stored.
  quiet_until.reset();

  const ScreenPoint perch = target->perch_point();
  // A drop beyond kSettleDistance springs to the perch from rest; a closer one is placed there
  // directly.
  if (std::hypot(start.x - perch.x, start.y - perch.y) > kSettleDistance) {
    flight_from = start;
    flight_to = perch;
    tween_progress = 0;
    arc_height = 0;
    spring_y_stiffness = kReleaseStiffness;
    spring_mode = true;
    spring_vx = spring_vy = 0;
    current = start;
    return DragRelease{start.x, start.y, true};
  }
  current = perch;
  stop_flight();
  return DragRelease{perch.x, perch.y, true};
}

// Turns a slide into a free drag that is still under way. With the saved rims cleared too, its
// release ends in on_user_manual_drag instead of re-perching.
void PerchController::abandon_rim_drag() {
  if (!rim_drag) return;
  rim_drag_target.reset();
  begin_drag();
}

// The drop point becomes the new home, and the quiet time keeps the observation rules from pulling
// the pet away at once.
void PerchController::on_user_manual_drag(support::Instant now, double x, double y) {
  native_drag = false;
  rim_drag = false;  // the hand moved the pet: no rim is being slid any more
  rim_drag_target.reset();
  last_input_box.reset();
  last_released.reset();
  cached_input_box.reset();
  target.reset();
  forget_perch_timers();
  home = current = ScreenPoint{x, y};
  stop_flight();
  tween_progress = 1.0;
  manual_drag_ended_at = now;
  quiet_until = now + kQuietAfterDrop;
}

}  // namespace kivo::window_perch
