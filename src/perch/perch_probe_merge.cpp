// Taking back a probe that ran on a copy while the loop went on ticking the live controller.
#include "perch/perch_controller.hpp"

namespace kivo::window_perch {
namespace {

// Three-way: the probe's value where the probe changed it, else the live one.
template <class T>
void take_if_changed(T& live, const T& base, const T& probed) {
  if (!(probed == base)) live = probed;
}

}  // namespace

void PerchController::merge_probe(const PerchController& base, const PerchController& probed) {
  const bool probe_started_flight = probed.flight_to != base.flight_to || probed.spring_mode != base.spring_mode ||
                                    probed.flight_from != base.flight_from;
#define KIVO_TAKE(field) take_if_changed(field, base.field, probed.field)
  KIVO_TAKE(last_input_box);
  KIVO_TAKE(target);
  KIVO_TAKE(last_released);
  KIVO_TAKE(released_at);
  KIVO_TAKE(rim_drag_target);
  KIVO_TAKE(cached_input_box);
  KIVO_TAKE(click_tracker);
  KIVO_TAKE(pending_click);
  KIVO_TAKE(missing_since);
  KIVO_TAKE(control_focus_grace_until);
  KIVO_TAKE(hold_until);
  KIVO_TAKE(cast_window_until);
  KIVO_TAKE(last_engagement);
  KIVO_TAKE(last_detection);
  KIVO_TAKE(last_fast_probe);
  KIVO_TAKE(manual_drag_ended_at);
  KIVO_TAKE(quiet_until);
  KIVO_TAKE(synthetic_window_start);
  KIVO_TAKE(synthetic_until);
  KIVO_TAKE(synthetic_count);
  KIVO_TAKE(last_typed);
  KIVO_TAKE(rescan_pid);
  KIVO_TAKE(rescan_at);
  KIVO_TAKE(preferred_rim_ratios);
  KIVO_TAKE(found_composer_pids);
  KIVO_TAKE(home);
  KIVO_TAKE(rim_ratio_last_use_);
  KIVO_TAKE(rim_ratio_uses_);
#undef KIVO_TAKE
  if (probe_started_flight) {
    const std::optional<ScreenPoint> here = current;
    flight_from = probed.flight_from;
    flight_to = probed.flight_to;
    tween_progress = probed.tween_progress;
    tween_duration = probed.tween_duration;
    arc_height = probed.arc_height;
    spring_mode = probed.spring_mode;
    spring_y_stiffness = probed.spring_y_stiffness;
    if (flight_to && here) {
      // Leave from where the loop has moved the pet meanwhile; a spring keeps the live velocity.
      if (!spring_mode) flight_from = here;
    } else {
      current = probed.current;
      spring_vx = probed.spring_vx;
      spring_vy = probed.spring_vy;
    }
  } else if (probed.current != base.current) {
    current = probed.current;
  }
}

}  // namespace kivo::window_perch
