// What keeps a perch when the probes lose the field: grace after a miss, clicks on the pet, magic
// casts, and the freeze while software injects input.
#include "perch/perch_controller.hpp"
#include "perch/perch_tuning.hpp"
#include "perch/rim_geometry.hpp"

namespace kivo::window_perch {
using namespace std::chrono_literals;
using namespace tuning;

// Each miss ends in one of three ways: a protected perch forgets earlier misses, one without
// recent work goes home at once, and any other goes home when misses have lasted kMissingGrace.
void PerchController::note_missing_target(support::Instant now) {
  if (!target || suspended || magic_cast_active || pending(hold_until, now) ||
      pending(control_focus_grace_until, now)) {
    missing_since.reset();
    return;
  }
  // within() includes its limit, so taking off 1 ns makes the life end exactly at kEngagementLife.
  // A missing last_engagement also counts as no recent work.
  if (!within(last_engagement, now, kEngagementLife - 1ns)) {
    release_to_home(now);
    return;
  }
  // Only the first miss of a run sets the time; later ones measure from it, so the grace is not
  // renewed by each probe.
  if (!missing_since) missing_since = now;
  if (support::elapsed_between(*missing_since, now) >= kMissingGrace) release_to_home(now);
}

void PerchController::reset_observation(support::Instant now) {
  last_input_box.reset();
  last_released.reset();
  cached_input_box.reset();
  last_typed.reset();
  forget_perch_timers();
  last_detection.reset();
  last_engagement.reset();
  // A recent click outlives the reset, so it can still be matched with an input box afterwards.
  if (pending_click && !within(pending_click->at, now, kClickKeep)) pending_click.reset();
  click_tracker.valid = false;
  found_composer_pids.clear();
  if (target && !suspended && !magic_cast_active) release_to_home(now);
}

void PerchController::arm_pet_click_guard(support::Instant now) {
  last_guard = now;
  missing_since.reset();
  last_detection.reset();
  if (target) {
    last_engagement = now;
    extend_hold(now + kClickHold);
    return;
  }
  if (native_drag) return;
  auto released = std::move(last_released);
  // A moved-from optional still holds a value, so it has to be reset explicitly. The released
  // target is thereby used up even when the restore window has passed.
  last_released.reset();
  // A click right after the pet left brings it back to the field it left.
  if (released && within(released_at, now, kRestoreWindow)) {
    target = std::move(released);
    last_engagement = now;
    extend_hold(now + kClickHold);
    start_flight_to(true, target->perch_x, target->perch_y);
  }
}

void PerchController::note_external_click(support::Instant now, double x, double y) {
  if (!enabled || native_drag) return;
  // With the 260 ms the header gives, a click exactly 260 ms after the drop is past the
  // 259,999,999 ns limit and ends the quiet time.
  if (!within(manual_drag_ended_at, now, kQuietEnd - 1ns)) quiet_until.reset();
  // Tested at the perch point and not at the current position, so during a flight the place where
  // the pet will land counts.
  if (target && hits_pet_body(target->perch_point(), ScreenPoint{x, y})) {
    arm_pet_click_guard(now);
    return;
  }
  pending_click = PendingClick{false, 0, now, x, y};
}

void PerchController::set_magic_cast_active(bool active, support::Instant now) {
  // Only a change stamps last_guard. Repeating true still renews the cast window and the hold,
  // while repeating false does nothing.
  if (active != magic_cast_active) last_guard = now;
  if (active) {
    magic_cast_active = true;
    cast_window_until = now + kCastStartHold;
    engage_and_hold(now, kCastStartHold);
    return;
  }
  if (!magic_cast_active) return;
  magic_cast_active = false;
  cast_window_until = now + kCastWindowAfterEnd;
  engage_and_hold(now, kCastEndHold);
}

void PerchController::engage_and_hold(support::Instant now, std::chrono::nanoseconds hold) {
  if (!target) return;
  missing_since.reset();
  last_engagement = now;
  extend_hold(now + hold);
}

bool PerchController::note_synthetic_agent_pulses(std::uint32_t count, support::Instant now) {
  // A count of zero only asks whether the freeze is on; it neither opens a window nor adds to the
  // count.
  if (count == 0) return pending(synthetic_until, now);
  if (!within(synthetic_window_start, now, kSyntheticWindow)) {
    synthetic_window_start = now;
    synthetic_count = 0;
  }
  // Adds without wrapping round: at 4294967290 with 10 more, only 5 are left, so the count stays
  // at 4294967295 instead of falling to 4 and losing the burst.
  synthetic_count = count > UINT32_MAX - synthetic_count ? UINT32_MAX : synthetic_count + count;
  // Once the burst is reached, further pulses in the same window push the end of the freeze on.
  if (synthetic_count >= kSyntheticBurst) synthetic_until = now + kSyntheticFreeze;
  return pending(synthetic_until, now);
}

void PerchController::note_typing_engagement(support::Instant now) {
  if (!within(manual_drag_ended_at, now, kQuietEnd - 1ns)) quiet_until.reset();
  if (enabled && !suspended && !native_drag && !pending(quiet_until, now)) last_engagement = now;
}

void PerchController::hold_for_pointer(support::Instant now) {
  if (!native_drag) engage_and_hold(now, kPointerHold);
}

bool PerchController::release_due(support::Instant now) const {
  // An absent last_engagement counts as no work, so a target without one is due as soon as no
  // hold, panel or cast protects it.
  return target && !suspended && !magic_cast_active && !pending(hold_until, now) &&
         !within(last_engagement, now, kEngagementLife - 1ns);
}

void PerchController::note_real_input(support::Instant now) {
  synthetic_window_start.reset();
  synthetic_count = 0;
  synthetic_until.reset();
  last_real_input = now;
}

}  // namespace kivo::window_perch
