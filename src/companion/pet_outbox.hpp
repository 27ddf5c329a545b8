#pragma once
// The pet mailbox: one latest-value slot per kind of news between the activity loop (any thread)
// and the drain on the main thread. Writers overwrite slots and call the waker, which queues the
// drain; a slow main thread only ever sees the newest position, gaze or sample, never a backlog.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "companion/activity_records.hpp"
#include "companion/pet_events.hpp"
#include "support/json_value.hpp"

namespace kivo::companion_activity {

using GenerationHandle = std::shared_ptr<std::atomic<std::uint64_t>>;

struct PetPoint {
  double x = 0;
  double y = 0;
  bool operator==(const PetPoint&) const = default;
};

// A position computed by a flight or a stroll: applied only while the generation still has the
// value it was computed under.
struct GuardedPosition {
  GenerationHandle generation;
  std::uint64_t value = 0;
  PetPoint position;
};

template <class T>
struct TimedValue {
  T value;
  std::uint64_t observed_at_ms = 0;
};

struct PendingEvents {
  std::optional<PetPoint> position;
  std::optional<GuardedPosition> guarded_position;
  std::optional<bool> cursor_passthrough;
  bool bubble_click = false;
  bool pet_click = false;
  std::optional<int> touch_zone;  // the shell's PetTouchZone value
  bool quick_menu = false;
  std::optional<PetDragMotionPayload> drag_motion;
  std::optional<PetStrollPayload> stroll;
  std::optional<PetGazePayload> gaze;
  bool dizzy = false;
  std::optional<json::Value> magic_state;
  std::optional<std::string_view> interrupt_reason;  // "focus", "disabled" or "drag"
  bool drag_ended = false;
  std::optional<TimedValue<input_sensor::ActivitySnapshot>> activity_tick;
  std::optional<TimedValue<input_sensor::KeyStrikeEvent>> key_strike;
  std::optional<TimedValue<CompanionSample>> sample;

  bool empty() const;
};

class PetOutbox {
 public:
  // Applies edit to the slots under the lock, then calls the waker once.
  void update(const std::function<void(PendingEvents&)>& edit);

  void set_passthrough(bool value);
  void set_position_and_motion(PetPoint position, std::optional<PetDragMotionPayload> motion);
  void set_guarded_position(GuardedPosition position);
  void bubble_click();
  void pet_click();
  void quick_menu();
  void touch(int zone);
  void gaze(std::optional<PetGazePayload> gaze, bool dizzy);
  void magic_state(json::Value payload);
  void stroll(PetStrollPayload payload);
  void drag_ended();
  void activity_tick(input_sensor::ActivitySnapshot snapshot, std::uint64_t observed_at_ms);
  void fast_strike(input_sensor::KeyStrikeEvent strike, std::uint64_t observed_at_ms);
  // A new sample keeps a pending sample's target change when both were taken while sensing; a
  // disabled sample without a strike drops a pending strike.
  void batch(CompanionSample sample, std::optional<input_sensor::KeyStrikeEvent> strike,
             std::optional<input_sensor::ActivitySnapshot> snapshot, std::uint64_t observed_at_ms);
  // Drops the guarded position, the sample and the key strike, shows an all-zero idle activity and
  // records the reason (a later one wins); everything else stays.
  void interrupt(std::string_view reason, std::uint64_t observed_at_ms);

  // Every slot, leaving all of them empty.
  PendingEvents take();

  // Main-thread work that can wait for the next drain, which runs it before the events; it wakes
  // nobody, so it costs no main-loop turn of its own. Replaces work handed over before.
  void defer_to_drain(std::function<void()> work);
  // The deferred work, if any, leaving none.
  std::function<void()> take_deferred();

  // Called on the filling thread after every update (the drain poster); none after close().
  void set_waker(std::function<void()> waker);

  // The end of the program's companion side: the loop (the worker) stops at its next step; waits
  // up to `grace` for it to return.
  void close(std::chrono::nanoseconds grace = std::chrono::seconds(2));
  bool closed() const { return closed_.load(); }
  void worker_started();
  void worker_finished();

 private:
  void notify();

  mutable std::mutex mutex_;
  PendingEvents pending_;
  std::function<void()> deferred_;
  std::mutex wake_mutex_;
  std::shared_ptr<const std::function<void()>> waker_;  // under wake_mutex_
  std::atomic<bool> closed_{false};
  int workers_ = 0;  // under wake_mutex_
  std::condition_variable workers_done_;
};

}  // namespace kivo::companion_activity
