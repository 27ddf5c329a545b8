/*
 * Collects news from several threads into slots that the drain empties in one step. The setters
 * pass through update(), which edits the slots under mutex_ and calls the waker once that lock is
 * released; take() and take_deferred() are the drain's side. The waker and the worker count sit
 * under a second mutex, wake_mutex_, and no method here holds both.
 */
#include "companion/pet_outbox.hpp"

#include <utility>

namespace kivo::companion_activity {

// An optional that holds false or 0 still counts as news, so a pending passthrough of false makes
// this non-empty. A new slot must be added here as well. Deferred work is not counted.
bool PendingEvents::empty() const {
  return !position && !guarded_position && !cursor_passthrough && !bubble_click && !pet_click && !touch_zone &&
         !quick_menu && !drag_motion && !stroll && !gaze && !dizzy && !magic_state && !interrupt_reason &&
         !drag_ended && !activity_tick && !key_strike && !sample;
}

// edit runs with mutex_ held, and the mutex is not recursive, so edit must not call back into the
// mailbox.
void PetOutbox::update(const std::function<void(PendingEvents&)>& edit) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    edit(pending_);
  }
  // Called after the lock is gone, so a waker that drains on the same thread can take mutex_
  // without deadlock.
  notify();
}

void PetOutbox::set_passthrough(bool value) {
  update([&](PendingEvents& p) { p.cursor_passthrough = value; });
}

void PetOutbox::set_position_and_motion(PetPoint position, std::optional<PetDragMotionPayload> motion) {
  update([&](PendingEvents& p) {
    p.position = position;
    // No motion means nothing new, as when the velocity tracker throttles a move; a payload still
    // waiting is kept.
    if (motion) p.drag_motion = motion;
  });
}

void PetOutbox::set_guarded_position(GuardedPosition position) {
  update([&](PendingEvents& p) { p.guarded_position = std::move(position); });
}

void PetOutbox::bubble_click() {
  update([](PendingEvents& p) { p.bubble_click = true; });
}

void PetOutbox::pet_click() {
  update([](PendingEvents& p) { p.pet_click = true; });
}

void PetOutbox::quick_menu() {
  update([](PendingEvents& p) { p.quick_menu = true; });
}

void PetOutbox::touch(int zone) {
  update([&](PendingEvents& p) { p.touch_zone = zone; });
}

void PetOutbox::gaze(std::optional<PetGazePayload> gaze, bool dizzy) {
  update([&](PendingEvents& p) {
    if (gaze) p.gaze = gaze;
    // Sticky until take(): a later gaze with dizzy false does not cancel it.
    if (dizzy) p.dizzy = true;
  });
}

void PetOutbox::magic_state(json::Value payload) {
  update([&](PendingEvents& p) { p.magic_state = std::move(payload); });
}

void PetOutbox::stroll(PetStrollPayload payload) {
  update([&](PendingEvents& p) { p.stroll = payload; });
}

void PetOutbox::drag_ended() {
  update([](PendingEvents& p) { p.drag_ended = true; });
}

void PetOutbox::activity_tick(input_sensor::ActivitySnapshot snapshot, std::uint64_t observed_at_ms) {
  update([&](PendingEvents& p) { p.activity_tick = TimedValue<input_sensor::ActivitySnapshot>{snapshot, observed_at_ms}; });
}

void PetOutbox::fast_strike(input_sensor::KeyStrikeEvent strike, std::uint64_t observed_at_ms) {
  update([&](PendingEvents& p) { p.key_strike = TimedValue<input_sensor::KeyStrikeEvent>{strike, observed_at_ms}; });
}

void PetOutbox::batch(CompanionSample sample, std::optional<input_sensor::KeyStrikeEvent> strike,
                      std::optional<input_sensor::ActivitySnapshot> snapshot, std::uint64_t observed_at_ms) {
  update([&](PendingEvents& p) {
    // A change of foreground target must survive two samples between two drains.
    if (sample.enabled && p.sample && p.sample->value.target_changed) sample.target_changed = true;
    // Apart from the target change nothing is merged: a pending count of 5 followed by a sample
    // with 3 leaves 3.
    p.sample = TimedValue<CompanionSample>{sample, observed_at_ms};
    if (strike)
      p.key_strike = TimedValue<input_sensor::KeyStrikeEvent>{*strike, observed_at_ms};
    else if (!sample.enabled)
      p.key_strike.reset();
    if (snapshot) p.activity_tick = TimedValue<input_sensor::ActivitySnapshot>{*snapshot, observed_at_ms};
  });
}

void PetOutbox::interrupt(std::string_view reason, std::uint64_t observed_at_ms) {
  update([&](PendingEvents& p) {
    p.guarded_position.reset();
    p.sample.reset();
    p.key_strike.reset();
    // An empty snapshot is stored instead of clearing the slot, so the drain has a value to
    // deliver.
    p.activity_tick = TimedValue<input_sensor::ActivitySnapshot>{input_sensor::ActivitySnapshot{}, observed_at_ms};
    // The slot keeps only a view, so the text must outlive the drain; a string literal does.
    p.interrupt_reason = reason;
  });
}

PendingEvents PetOutbox::take() {
  std::lock_guard<std::mutex> g(mutex_);
  PendingEvents out = std::move(pending_);
  // Moving from an optional leaves it engaged, so without this reset the next take() would deliver
  // stale slots again.
  pending_ = PendingEvents{};
  return out;
}

void PetOutbox::defer_to_drain(std::function<void()> work) {
  std::lock_guard<std::mutex> g(mutex_);
  deferred_ = std::move(work);
}

std::function<void()> PetOutbox::take_deferred() {
  std::lock_guard<std::mutex> g(mutex_);
  return std::exchange(deferred_, nullptr);
}

void PetOutbox::set_waker(std::function<void()> waker) {
  std::lock_guard<std::mutex> g(wake_mutex_);
  // Checked under the mutex that close() holds while it drops the waker, so a waker set during
  // closing is either refused here or removed there.
  if (closed_.load()) return;
  waker_ = std::make_shared<const std::function<void()>>(std::move(waker));
}

void PetOutbox::notify() {
  std::shared_ptr<const std::function<void()>> waker;
  {
    std::lock_guard<std::mutex> g(wake_mutex_);
    // The shared copy keeps the function alive if close() or set_waker() replaces it during the
    // call, and the call itself runs without the lock.
    waker = waker_;
  }
  // The inner test matters too: set_waker() accepts an empty function, and calling one throws.
  if (waker && *waker) (*waker)();
}

void PetOutbox::close(std::chrono::nanoseconds grace) {
  std::unique_lock<std::mutex> lock(wake_mutex_);
  closed_.store(true);
  // The waker may hold what holds this mailbox.
  waker_.reset();
  // Waiting releases wake_mutex_, which worker_finished() needs. With no workers this returns at
  // once; after the grace time it returns even if some still run.
  workers_done_.wait_for(lock, grace, [this] { return workers_ == 0; });
}

void PetOutbox::worker_started() {
  std::lock_guard<std::mutex> g(wake_mutex_);
  ++workers_;
}

void PetOutbox::worker_finished() {
  std::lock_guard<std::mutex> g(wake_mutex_);
  // Changed under the mutex close() waits with, so the wake-up cannot fall between its check and
  // its sleep.
  --workers_;
  workers_done_.notify_all();
}

}  // namespace kivo::companion_activity
