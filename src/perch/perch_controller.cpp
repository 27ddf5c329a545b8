/*
 * Flies a position between home and the perch held in target. start_flight_to picks a timed tween
 * or a spring and sets both ends; each step_flight then advances current until it clears
 * flight_to, whose presence marks a running flight. The choice of flight depends on target, so the
 * order in which target and the flight are changed matters. A use counter, not a clock, ranks the
 * stored rim ratios by age.
 */
#include "perch/perch_controller.hpp"
#include "perch/perch_tuning.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/unicode.hpp"

namespace kivo::window_perch {
using namespace std::chrono_literals;
using namespace tuning;

namespace {

double distance(ScreenPoint a, ScreenPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct AxisStep {
  double position;
  double velocity;
  bool settled;
};

bool settled(double p, double target, double v) {
  return std::abs(p - target) < kSettleDistance && std::abs(v) < kSettleSpeed;
}

// The exact critically damped step, so a long tick can neither overshoot nor oscillate.
AxisStep spring_axis(double p, double target, double v, double omega, double dt) {
  if (settled(p, target, v)) return {target, 0, true};
  const double h = std::clamp(dt, 0.0005, 0.25);
  const double d = p - target;
  const double e = std::exp(-omega * h);
  // Closed form of the motion over h: from 10 away at rest with omega 10 and h 0.1, e is 0.368 and
  // w is 10, which leaves 7.36 to go at a velocity of -36.8.
  const double w = h * (omega * d + v);
  const double x = target + e * (d + w);
  const double nv = e * (v - omega * w);
  if (settled(x, target, nv)) return {target, 0, true};
  return {x, nv, false};
}

}  // namespace

std::optional<ScreenPoint> PerchController::step_flight(double dt) {
  if (!flight_to) return std::nullopt;
  const ScreenPoint to = *flight_to;
  if (spring_mode) {
    const ScreenPoint p = current ? *current : flight_from ? *flight_from : to;
    const AxisStep x = spring_axis(p.x, to.x, spring_vx, kHorizontalStiffness, dt);
    const AxisStep y = spring_axis(p.y, to.y, spring_vy, spring_y_stiffness, dt);
    // One settled axis sits exactly on its target while the other moves on; the flight ends when
    // both are there.
    if (x.settled && y.settled) {
      current = to;
      stop_flight();
      return to;
    }
    current = ScreenPoint{x.position, y.position};
    spring_vx = x.velocity;
    spring_vy = y.velocity;
    return current;
  }
  if (!flight_from) return std::nullopt;
  // The floor of 0.08 also keeps a zero duration from dividing by zero.
  tween_progress = std::min(tween_progress + dt / std::max(tween_duration, 0.08), 1.0);
  if (tween_progress >= 1.0) {
    current = to;
    flight_to.reset();
    return to;
  }
  const double p = tween_progress;
  const double eased = 1 - (1 - p) * (1 - p) * (1 - p);
  const ScreenPoint from = *flight_from;
  // The arc term is zero at both ends and equals arc_height at half time. Upward is smaller y, so
  // -12 lifts the path: from 0 to 100, eased is 0.875 at half time, which gives 87.5 - 12 = 75.5.
  current = ScreenPoint{from.x + (to.x - from.x) * eased,
                        from.y + (to.y - from.y) * eased + 4 * arc_height * p * (1 - p)};
  return current;
}

void PerchController::start_flight_to(bool continue_target, double x, double y) {
  const ScreenPoint to{x, y};
  const double threshold = continue_target ? kSameTargetThreshold : kOtherTargetThreshold;
  // A repeated request for nearly the same point must not restart the tween, or its progress would
  // go back to zero each time and it might never land.
  if (flight_to && distance(*flight_to, to) <= threshold) return;
  ScreenPoint from = current ? *current : home ? *home : to;
  if (!flight_to && current && distance(*current, to) <= threshold) return;
  const double dist = distance(from, to);

  auto tween = [&](double duration, double arc) {
    tween_duration = duration;
    arc_height = arc;
    spring_mode = false;
    spring_vx = spring_vy = 0;
    // from is captured by reference, so a start moved by the hop below is what counts here; with
    // equal ends the next step lands at once.
    tween_progress = (from == to) ? 1.0 : 0.0;
  };
  // Compares with the perch still held, so target must not yet carry the new position: the
  // difference would be zero and the hop never chosen.
  const bool near_held = continue_target && target && std::abs(target->perch_x - x) <= kGlideReach;
  if (near_held && target->perch_y - y > kHopDrop) {
    // Straight up the window: jump, then cover the rest quickly.
    from = ScreenPoint{from.x, std::min(from.y, y)};
    current = from;
    tween(0.08, 0);
  } else if (near_held) {
    // Along the same field: the spring keeps its velocity so retargets stay smooth.
    current = from;
    arc_height = 0;
    spring_y_stiffness = y < from.y ? 68.0 : 38.0;
    spring_mode = true;
    tween_progress = 0;
  } else if (continue_target) {
    tween(dist < kFarFlight ? 0.12 : 0.16, 0);
  } else if (target) {
    tween(0.18, -4);  // to another application's perch
  } else {
    tween(0.22, -12);  // from home to a perch, and back home
  }
  flight_from = from;
  flight_to = to;
}

void PerchController::release_to_home(support::Instant now) {
  if (target) {
    last_released = std::move(target);
    released_at = now;
    // Cleared by hand, since a moved-from optional still holds a value; the flight below would
    // then take the arc meant for another perch.
    target.reset();
  }
  forget_perch_timers();
  if (home) start_flight_to(false, home->x, home->y);
}

void PerchController::set_home_logical_pos(double x, double y) {
  last_input_box.reset();
  last_released.reset();
  cached_input_box.reset();
  rim_drag_target.reset();
  target.reset();
  rim_drag = false;
  forget_perch_timers();
  home = current = ScreenPoint{x, y};
  stop_flight();
  tween_progress = 1.0;
}

void PerchController::set_enabled(bool on, support::Instant now) {
  enabled = on;
  if (on) return;
  suspended = false;
  magic_cast_active = false;
  hold_until.reset();
  reset_observation(now);
}

void PerchController::set_suspended(bool on, support::Instant now) {
  if (on) {
    suspended = true;
    return;
  }
  const bool was = suspended;
  suspended = false;
  // Only a real change from suspended grants the hold; repeated calls with false must not renew
  // it.
  if (was) hold_after_panel_hide(now);
}

void PerchController::hold_after_panel_hide(support::Instant now) {
  // Back from the panel: the field the user left is still theirs for a moment.
  engage_and_hold(now, kPanelHideHold);
}

void PerchController::stroll_to(double x) {
  const auto at = position();
  if (!at) return;
  home = current = ScreenPoint{x, at->y};
}

PerchSettingsStatus PerchController::status(bool accessibility_trusted) const {
  PerchSettingsStatus s;
  s.autoPerchEnabled = enabled;
  s.accessibilityTrusted = accessibility_trusted;
  s.currentlyPerched = target.has_value();
  if (target) {
    s.targetApp = target->app_name;
    s.targetSource = std::string(rim_source_name(target->source));
  }
  return s;
}

void PerchController::import_preferred_rim_ratios(const std::map<std::string, double>& ratios) {
  for (const auto& [key, value] : ratios) {
    // A blank name or a NaN is skipped, while an out-of-range ratio is kept at the nearer end, 1.4
    // as 1.
    if (support::trim_white_space(key).empty() || !std::isfinite(value)) continue;
    preferred_rim_ratios[key] = std::clamp(value, 0.0, 1.0);
    // Imported positions count as older than any used in this run; ones already used keep theirs.
    rim_ratio_last_use_.try_emplace(key, 0);
  }
}

std::map<std::string, double> PerchController::recent_rim_ratios(std::size_t limit) const {
  std::vector<std::pair<std::uint64_t, const std::string*>> order;
  order.reserve(preferred_rim_ratios.size());
  for (const auto& [key, value] : preferred_rim_ratios) {
    auto use = rim_ratio_last_use_.find(key);
    order.emplace_back(use == rim_ratio_last_use_.end() ? 0 : use->second, &key);
  }
  // Newest first; equal ages keep key order.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::map<std::string, double> kept;
  for (std::size_t i = 0; i < order.size() && i < limit; ++i)
    kept.emplace(*order[i].second, preferred_rim_ratios.at(*order[i].second));
  return kept;
}

void PerchController::store_rim_ratio(const std::string& app, double ratio) {
  preferred_rim_ratios[app] = ratio;
  touch_rim_ratio(app);
}

// Counting up before storing makes the first use 1, above the 0 of imported entries.
void PerchController::touch_rim_ratio(const std::string& app) { rim_ratio_last_use_[app] = ++rim_ratio_uses_; }

void PerchController::stop_flight() {
  // current stays where it is, and with the velocities zeroed the next spring starts from rest.
  flight_to.reset();
  spring_mode = false;
  spring_vx = spring_vy = 0;
}

void PerchController::forget_perch_timers() {
  missing_since.reset();
  control_focus_grace_until.reset();
  hold_until.reset();
}

void PerchController::extend_hold(support::Instant until) {
  // Only lengthens: a hold until 5 is not cut by a request for 3.
  if (!hold_until || *hold_until < until) hold_until = until;
}

}  // namespace kivo::window_perch
