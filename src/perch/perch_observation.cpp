// When the pet flies onto a field, keeps it, or goes home, from the probes' results. It perches
// only when the user shows they work in the field (types, clicks inside it, or it grows as they
// write), and keeps the perch through short probe gaps.
#include <cmath>

#include "perch/perch_controller.hpp"
#include "perch/perch_tuning.hpp"
#include "perch/rim_geometry.hpp"

namespace kivo::window_perch {
using namespace std::chrono_literals;
using namespace tuning;

namespace {

// The margins widen the box on all four sides, and a click exactly on the widened edge still
// counts.
bool click_inside(const InputBox& b, ScreenPoint c) {
  return c.x >= b.left - kClickMarginX && c.x <= b.right + kClickMarginX && c.y >= b.top - kClickMarginY &&
         c.y <= b.bottom + kClickMarginY;
}

}  // namespace

// Growth means the same window, with left, right and bottom still within kBoxTolerance and the top
// at least kGrowth higher. Since y runs down, a top going from 760 to 740 over a fixed bottom
// gives a growth of 20.
bool PerchController::is_grown_box(const DetectedRimTarget& candidate) const {
  if (!last_input_box || !candidate.box || last_input_box->window_number != candidate.window_number) return false;
  const InputBox& was = last_input_box->box;
  const InputBox& now = *candidate.box;
  return std::abs(was.left - now.left) <= kBoxTolerance && std::abs(was.right - now.right) <= kBoxTolerance &&
         std::abs(was.bottom - now.bottom) <= kBoxTolerance && was.top - now.top >= kGrowth;
}

// Moves only perch_x, to the place remembered for this application, and marks that entry as used.
// A rim anchor at 500 gives a perch_x of 406, because the anchor lies kPetAnchorOffset (94) right
// of the window's origin.
void PerchController::apply_stored_rim_position(DetectedRimTarget& candidate) {
  if (candidate.source != RimSource::InputBox || !candidate.box) return;
  auto stored = preferred_rim_ratios.find(candidate.app_name);
  if (stored == preferred_rim_ratios.end()) return;
  candidate.perch_x = rim_anchor(rim_span(*candidate.box), stored->second) - kPetAnchorOffset;
  touch_rim_ratio(candidate.app_name);
}

// Decides whether this tick deserves a detection, builds the request, and hands the result to
// observe_probe_outcome_scored, which alone moves or releases the perch. The steps run from cheap
// to costly: state gates, click bookkeeping, the tick's reason to probe, the minimum period, then
// the detector.
void PerchController::observe_frame(PerchDetector& detector, const ForegroundTarget& foreground,
                                    support::Instant now, bool typed, bool slow_tick, bool second_slow_tick,
                                    bool foreground_changed) {
  // The remembered box and click are dropped as well, so that a box seen before the pause cannot
  // later pass as growth, nor an old click as a sign of work.
  if (!enabled || suspended || native_drag || pending(quiet_until, now)) {
    last_input_box.reset();
    pending_click.reset();
    click_tracker.valid = false;
    return;
  }
  if (pending(synthetic_until, now)) {
    if (target) missing_since.reset();
    return;
  }
  const auto fg_window = foreground.window_number();
  if (slow_tick) {
    // A click that is still waiting keeps its place and the newer one is ignored; only an expired
    // click is replaced.
    if (auto click = detector.new_click_position(click_tracker)) {
      if (!(pending_click && within(pending_click->at, now, kClickKeep - 1ns)))
        pending_click = PendingClick{fg_window.has_value(), fg_window.value_or(0), now, click->x, click->y};
    }
  }

  std::optional<ScreenPoint> click;
  std::chrono::nanoseconds period = kDetectionPeriod;
  bool proceed;
  // A click expires by age or when another window comes to the front. If either window is unknown,
  // age alone decides.
  if (pending_click && (!within(pending_click->at, now, kClickKeep) ||
                        (pending_click->window_known && fg_window && *fg_window != pending_click->window_number)))
    pending_click.reset();
  if (pending_click) {
    // A click noted while no window was known is tied to the first foreground window seen after
    // it.
    if (!pending_click->window_known && fg_window) {
      pending_click->window_known = true;
      pending_click->window_number = *fg_window;
    }
    click = ScreenPoint{pending_click->x, pending_click->y};
    proceed = slow_tick || second_slow_tick || !target;
    if (!target) period = kClickDetectionPeriod;
  } else if (second_slow_tick) {
    proceed = true;
  } else if (slow_tick) {
    // A slow tick needs a reason to probe: a new foreground, a perch to check, or typing without a
    // perch. Other ticks, when no click waits, probe only for typing without a perch.
    proceed = foreground_changed || target || (typed && !target);
  } else {
    proceed = typed && !target;
  }
  if (!proceed) return;

  // A changed foreground or typing without a perch skips the minimum period. The time is stamped
  // before the detector runs, so a detection that finds nothing also delays the next one.
  const bool urgent = foreground_changed || (typed && !target);
  if (!urgent && last_detection && support::elapsed_between(*last_detection, now) < period) return;
  last_detection = now;

  bool rescan = false;
  // Only the last rescanned process is remembered, so the period limits repeats for one process.
  // Switching from A to B and back to A asks for a rescan each time.
  if (foreground.frontmost_pid && (foreground_changed || (pending_click && !target))) {
    const bool recently = rescan_pid == *foreground.frontmost_pid && within(rescan_at, now, kRescanPeriod - 1ns);
    if (!recently) {
      rescan = true;
      rescan_pid = *foreground.frontmost_pid;
      rescan_at = now;
    }
  }

  DetectionRequest request;
  request.found_composer_pids = &found_composer_pids;
  if (!foreground.window || (!target && !typed)) {
    request.top_fallback = false;
    request.require_known_app = !target && !typed && !pending_click;
  } else {
    request.require_known_app = false;
    // This branch is reached only with a foreground window, so fg_window holds a value here. The
    // fallback is allowed only while the pet already perches on a box in that same window.
    request.top_fallback = target && target->box && target->window_number == *fg_window;
  }
  request.previous_box = last_input_box;
  request.click = click;
  request.rescan = rescan;
  ProbeOutcome outcome = detector.detect_best_perch_target(foreground, request);

  const bool certain_absence = outcome.probed && outcome.score == 0;
  if (outcome.target || certain_absence || (typed && !target) || slow_tick || second_slow_tick ||
      foreground_changed || (pending_click && !target) || outcome.focus_on_control) {
    const bool probed = outcome.probed;
    const std::uint8_t score = outcome.score;
    observe_probe_outcome_scored(std::move(outcome), probed, score, now, typed, click);
  }
}

// Rechecks an existing perch through the cached composer and never starts one from nothing. Only a
// forced call skips the period, and only a forced call goes on to a full detection when the fast
// path gives no answer.
void PerchController::observe_fast_rim(PerchDetector& detector, const ForegroundTarget& foreground,
                                       support::Instant now, bool typed, bool force) {
  if (!target || !enabled || suspended || native_drag || pending(quiet_until, now)) return;
  if (!force && last_fast_probe && support::elapsed_between(*last_fast_probe, now) < kFastProbePeriod) return;
  last_fast_probe = now;
  const auto fg_window = foreground.window_number();
  const bool sticky = fg_window && target->box && target->window_number == *fg_window;
  if (auto fast = detector.probe_cached_composer_fast_path(foreground, sticky, last_input_box)) {
    // A fast answer without a target is marked as not probed, so it cannot be taken for a certain
    // absence and release the perch at once.
    const bool probed = fast->target.has_value();
    observe_probe_outcome_scored(std::move(*fast), probed, kFastPathScore, now, typed, std::nullopt);
    return;
  }
  if (!force) return;
  DetectionRequest request;
  request.found_composer_pids = &found_composer_pids;
  request.top_fallback = sticky;
  request.previous_box = last_input_box;
  ProbeOutcome outcome = detector.detect_best_perch_target(foreground, request);
  const bool probed = outcome.probed;
  const std::uint8_t score = outcome.score;
  observe_probe_outcome_scored(std::move(outcome), probed, score, now, typed, std::nullopt);
}

// Turns one probe result into a flight, a kept perch or a release. The result is first filtered by
// score, then cached or filled in from the cache, then weighed against signs of work. The order
// matters, because each stage may clear or replace outcome.target for the next.
void PerchController::observe_probe_outcome_scored(ProbeOutcome outcome, bool probed, std::uint8_t score,
                                                   support::Instant now, bool typed,
                                                   std::optional<ScreenPoint> click) {
  if (typed) last_typed = now;

  // A terminal or a password field: certainly nothing to perch on.
  const bool certain_absence = probed && score == 0 && !outcome.focus_on_control;
  if (certain_absence) {
    cached_input_box.reset();
    outcome.target.reset();
    // An absence seen in a different window says nothing about the perch's own window, so it does
    // not release at once. That case, like a held or suspended perch, goes on below without a
    // target.
    const bool other_window = target && outcome.window && target->window_number != *outcome.window;
    if (target && !suspended && !magic_cast_active && !pending(hold_until, now) && !other_window) {
      release_to_home(now);
      return;
    }
  }
  if (pending(synthetic_until, now)) {
    if (target) missing_since.reset();
    return;
  }

  if (probed && outcome.target) {
    // Scores up to kDroppedScore are discarded even while perched. Those between it and
    // kStrongScore need typing, a perch, a click or growth to count.
    if (score <= kDroppedScore) {
      outcome.target.reset();
    } else if (score < kStrongScore && !typed && !target && !click && !is_grown_box(*outcome.target)) {
      outcome.target.reset();  // a weak guess counts only as a box that grew under the user's typing
    }
  }

  if (outcome.target && outcome.target->source == RimSource::InputBox && (score >= kCacheableScore || !probed)) {
    const std::uint32_t window =
        outcome.target->window_number != 0 ? outcome.target->window_number : outcome.window.value_or(0);
    cached_input_box = CachedInputBox{*outcome.target, window, now};
  }

  // Right after typing a probe that finds nothing may borrow the last good box of the same window.
  if (!outcome.target && !outcome.focus_on_control && !certain_absence) {
    const bool typing = typed || within(last_typed, now, kTypingRecency);
    if (typing && cached_input_box && within(cached_input_box->stored_at, now, kCacheLife)) {
      // Window number 0 means unknown and matches any window: seen 0 with cached 42 borrows the
      // box, seen 7 with cached 42 does not.
      const std::uint32_t seen = outcome.window.value_or(0);
      const std::uint32_t cached = cached_input_box->window_number;
      if (seen == 0 || cached == 0 || seen == cached) outcome.target = cached_input_box->target;
    }
  }

  // A click on the pet itself must return here, before it could count as a click inside the field
  // beneath it.
  if (target && click && hits_pet_body(target->perch_point(), *click)) {
    arm_pet_click_guard(now);
    return;
  }

  if (!outcome.focus_on_control) {
    control_focus_grace_until.reset();
  } else if (target && (!outcome.window || target->window_number == *outcome.window)) {
    // A send button or a picker: the user still works here.
    last_engagement = now;
    control_focus_grace_until = now + kControlFocusGrace;
    missing_since.reset();
    if (!outcome.target) return;
    // Smaller y is higher. While a control has focus, a target more than kLiftTolerance above the
    // current perch is ignored; a lower or level one is still followed.
    if (outcome.target->perch_y < target->perch_y - kLiftTolerance) return;
  }

  if (target && (suspended || magic_cast_active || pending(hold_until, now)) && !outcome.target) {
    missing_since.reset();
    return;
  }

  if (pending_click) {
    if (!within(pending_click->at, now, kClickKeep)) {
      pending_click.reset();
    } else if (outcome.target) {
      if (pending_click->window_known && pending_click->window_number != outcome.target->window_number) {
        pending_click.reset();
      } else if (!pending_click->window_known) {
        pending_click->window_known = true;
        pending_click->window_number = outcome.target->window_number;
      }
    }
  }
  std::optional<ScreenPoint> click_point = click;
  // Callers such as the fast rim probe pass no click, so a waiting one is used in its place.
  if (!click_point && pending_click) click_point = ScreenPoint{pending_click->x, pending_click->y};
  const bool cast_window = magic_cast_active || pending(cast_window_until, now);

  bool engaged;
  if (outcome.target) {
    const DetectedRimTarget& next = *outcome.target;
    engaged = typed || (click_point && next.box && click_inside(*next.box, *click_point));
    // Growth compares against last_input_box, so it has to be tested before the lines below
    // overwrite that box. During a cast window growth does not count as the user's work.
    if (!engaged && !cast_window) engaged = is_grown_box(next);
    if (next.box)
      last_input_box = BoxInWindow{*next.box, next.window_number};
    else
      last_input_box.reset();
    if (!engaged && !target) return;  // no perch without a sign of work
  } else if (!target) {
    last_input_box.reset();
    if (!typed) return;
    engaged = true;
  } else {
    engaged = typed;
  }
  if (engaged) {
    last_engagement = now;
    pending_click.reset();
  }

  // Finding the target again is not enough to stay: without a hold, a cast or recent engagement
  // the pet goes home even if the box is still there.
  const bool protected_perch = suspended || magic_cast_active || pending(hold_until, now) ||
                               within(last_engagement, now, kEngagementLife - 1ns);
  if (!protected_perch) {
    missing_since.reset();
    if (target) release_to_home(now);
    return;
  }
  if (!outcome.target) {
    note_missing_target(now);
    return;
  }
  DetectedRimTarget next = std::move(*outcome.target);
  apply_stored_rim_position(next);
  missing_since.reset();
  pending_click.reset();
  // The comparison needs the old target, so the new one is moved in only after the flight has
  // started.
  start_flight_to(target && target->app_name == next.app_name, next.perch_x, next.perch_y);
  target = std::move(next);
}

}  // namespace kivo::window_perch
