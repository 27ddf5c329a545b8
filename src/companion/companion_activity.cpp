/*
 * Moves the companion between its off, waiting, sensing, dragging and panel-paused conditions,
 * keeping sensor, perch, generation and mailbox in step. Transitions that invalidate work in
 * flight bump the generation, clear what was sensed and, where the page must react, post an
 * interrupt with a reason. Clearing turns sensing off, and start_sensing is what turns it on
 * again. Drags come in two kinds: a native one interrupts when it begins, any other when it ends.
 * Snapshots pass through current_snapshot, so pages get the empty one while sensing is off.
 */
#include "companion/companion_activity.hpp"

#include <algorithm>
#include <limits>

namespace kivo::companion_activity {

CompanionActivity::CompanionActivity(support::Clock& clock, std::shared_ptr<PetOutbox> outbox)
    : clock_(&clock),
      perch_(std::make_unique<StaticPerch>()),
      sensor_(clock.now()),
      outbox_(std::move(outbox)) {
  sample_started_at = clock.now();
}

std::pair<CompanionActivity, std::shared_ptr<PetOutbox>> CompanionActivity::create(support::Clock& clock) {
  // The activity object and the caller hold the same mailbox, so what is posted here reaches the
  // loop's handle.
  auto outbox = std::make_shared<PetOutbox>();
  return {CompanionActivity(clock, outbox), outbox};
}

std::uint64_t CompanionActivity::observed_at_ms() const {
  // A clock before the epoch gives 0; casting a negative value would wrap to a huge timestamp.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(clock_->unix_ms_now(), 0));
}

// Leaves enabled_, sample_seq and strike_seq alone, so numbering continues across pauses. The
// sample start moves to now, so a caller that needs the old period must save it first.
void CompanionActivity::clear_sensing(support::Instant now) {
  sensing_ = false;
  strike_since_sample = false;
  page_pulses_ = 0;
  sensor_.reset(now);
  keys_since_sample = 0;
  foreground_identity.reset();
  sample_started_at = now;
}

void CompanionActivity::interrupt(std::string_view reason) {
  bump_generation();
  reset_sensing(clock_->now());
  outbox_->interrupt(reason, observed_at_ms());
}

void CompanionActivity::reset_sensing(support::Instant now) {
  clear_sensing(now);
  perch_->reset_observation();
}

void CompanionActivity::start_sensing(support::Instant now) {
  sensing_ = true;
  strike_since_sample = false;
  page_pulses_ = 0;
  sensor_.reset(now);
  // While perched, the perch keeps its observation; only an unperched pet starts over.
  if (!perch_->perched()) perch_->reset_observation();
  keys_since_sample = 0;
  foreground_identity.reset();
  sample_started_at = now;
}

void CompanionActivity::pause_sensing_for_optimizer(support::Instant now) {
  bump_generation();
  clear_sensing(now);
  perch_->arm_pet_click_guard(now);
  // A perched pet gets no interrupt here, although its sensing has stopped as well.
  if (!perch_->perched()) outbox_->interrupt("focus", observed_at_ms());
}

void CompanionActivity::set_preference(bool enabled) {
  // Setting the same value again must not bump the generation, which would invalidate work still
  // in flight.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  bump_generation();
  const support::Instant now = clock_->now();
  // The closing sample measures the period that ends here, not the one the reset starts.
  const support::Instant period_start = sample_started_at;
  reset_sensing(now);
  // Enabling stops here with sensing still off; start_sensing switches it on later.
  if (enabled) return;
  const std::uint64_t at = observed_at_ms();
  outbox_->interrupt("disabled", at);
  // Close the sample period so that the page sees the companion stop.
  ++sample_seq;
  CompanionSample sample;
  sample.seq = sample_seq;
  sample.elapsed_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     support::elapsed_between(period_start, now))
                                     .count());
  sample_started_at = now;
  keys_since_sample = 0;
  outbox_->batch(sample, std::nullopt, std::nullopt, at);
}

input_sensor::ActivitySnapshot CompanionActivity::current_snapshot() const {
  // The sensor's state counts only while sensing; otherwise the empty snapshot still tells whether
  // the pet is perched.
  if (sensing_) return sensor_.snapshot(clock_->now());
  return input_sensor::empty_snapshot(perch_->perched());
}

void CompanionActivity::send_snapshot() { outbox_->activity_tick(current_snapshot(), observed_at_ms()); }

void CompanionActivity::sync_perching_flag(support::Instant now) {
  sensor_.set_perching_active(perch_->perched() && sensing_, now);
}

void CompanionActivity::pet_focused() {
  const support::Instant now = clock_->now();
  perch_->arm_pet_click_guard(now);
  sync_perching_flag(now);
  send_snapshot();
}

void CompanionActivity::begin_native_drag() {
  if (perch_->dragging()) return;
  perch_->begin_drag();
  // Bumped even with the companion disabled, since a drag outdates work in flight either way.
  bump_generation();
  if (!enabled_) return;
  reset_sensing(clock_->now());
  outbox_->interrupt("drag", observed_at_ms());
}

void CompanionActivity::finish_drag(std::optional<DropPosition> drop) {
  // Read before the perch calls below, which end the drag and may change the answer.
  const bool was_native = perch_->dragging();
  bump_generation();
  if (drop)
    perch_->on_user_manual_drag(drop->x, drop->y);
  else
    perch_->clear_drag_mark();
  // A native drag already posted its interrupt in begin_native_drag, so only another kind posts
  // one now.
  if (!was_native && enabled_) interrupt("drag");
  outbox_->drag_ended();
}

DragReleaseResult CompanionActivity::release_native_drag(support::Instant now, double x, double y) {
  const bool was_native = perch_->dragging();
  bump_generation();
  DragReleaseResult result = perch_->on_drag_release_constrained(now, x, y);
  // Landing back on a perch sends a fresh snapshot instead of an interrupt. The flag is synced
  // first so that the snapshot reflects it.
  if (result.reperched) {
    sync_perching_flag(now);
    send_snapshot();
  } else if (!was_native && enabled_) {
    interrupt("drag");
  }
  outbox_->drag_ended();
  return result;
}

void CompanionActivity::pause_for_optimizer_open(support::Instant now) {
  perch_->set_suspended(true);
  perch_->arm_pet_click_guard(now);
  if (enabled_ && sensing_)
    pause_sensing_for_optimizer(now);
  else
    bump_generation();
  sync_perching_flag(now);
  send_snapshot();
}

void CompanionActivity::pause_for_optimizer_focus(support::Instant now) {
  perch_->set_suspended(true);
  perch_->arm_pet_click_guard(now);
  if (enabled_ && sensing_) {
    pause_sensing_for_optimizer(now);
  } else {
    bump_generation();
    perch_->arm_pet_click_guard(now);
  }
}

void CompanionActivity::resume_after_optimizer_hide(support::Instant now) {
  if (perch_->suspended()) {
    perch_->set_suspended(false);
    // The hold applies only when the panel had suspended a pet that is still perched.
    if (perch_->perched()) perch_->hold_after_panel_hide(now);
  } else {
    perch_->set_suspended(false);
  }
  sync_perching_flag(now);
  send_snapshot();
}

void CompanionActivity::add_page_pulses(std::uint32_t count) {
  // Adds in 64 bits so that a large count cannot wrap before the cap: 10 pending plus 5 gives 12.
  page_pulses_ = std::min<std::uint64_t>(std::uint64_t{page_pulses_} + count, kMaxPendingKeys);
}

// Reads and clears in one step, so a pulse is handed out once.
std::uint32_t CompanionActivity::take_page_pulses() { return std::exchange(page_pulses_, 0); }

void CompanionActivity::add_keys_since_sample(std::uint32_t count) {
  keys_since_sample = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{keys_since_sample} + count, kMaxPendingKeys));
}

}  // namespace kivo::companion_activity
