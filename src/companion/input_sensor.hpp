#pragma once
// The keystroke and activity sensor: turns system-wide event counts (keys, pointer buttons and
// scrolls, pointer motion, the pasteboard's change count) into one of eight motion states, a
// smoothed typing speed and key strikes. It never sees key codes, characters or positions.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "companion/activity_records.hpp"
#include "support/clock.hpp"

namespace kivo::platform {
class InputState;
}

namespace kivo::input_sensor {

struct KeyCounterSample {
  std::uint32_t key_down_count = 0;
  bool modifiers_held = false;  // Control, Option or Command (Shift and Caps Lock do not count)
};

struct PointerCounterSample {
  std::uint32_t clicks_and_scrolls = 0;  // wrapping sums of the event counters
  std::uint32_t motion = 0;
};

// The key-down count of the session (real and injected keys) with the modifier state, and the
// pointer counters of the hardware state, read through the platform layer.
KeyCounterSample read_key_counter_sample(platform::InputState& input);
PointerCounterSample read_pointer_counters(platform::InputState& input);

struct SensorInner {
  explicit SensorInner(support::Instant now);

  std::optional<std::int64_t> last_clipboard_count;
  std::optional<std::uint32_t> last_pointer_clicks;
  std::optional<std::uint32_t> last_pointer_motion;
  support::Instant state_since;
  support::Instant last_activity_at;
  support::Instant last_input_at;
  support::Instant next_fidget_at;
  std::optional<support::Instant> last_key_at;
  std::optional<support::Instant> dance_blocked_until;
  std::optional<support::Instant> browse_blocked_until;
  std::optional<support::Instant> self_copy_until;
  std::optional<support::Instant> synthetic_keys_until;
  std::optional<KeyCounterSample> last_key_sample;
  std::uint64_t rng_state = 0;
  float ewma_kpm = 0;
  std::uint32_t pending_pulses = 0;
  float sustained_typing_secs = 0;
  float dance_meter = 0;
  float pointer_score = 0;
  bool next_hand_left = true;
  bool perching = false;
  BaseActivityState state = BaseActivityState::Idle;
};

class KeystrokeSensor {
 public:
  // A fresh sensor: every time point at now, the first fidget no earlier than now + 26 s.
  explicit KeystrokeSensor(support::Instant now);
  KeystrokeSensor(KeystrokeSensor&& other) noexcept;
  KeystrokeSensor& operator=(KeystrokeSensor&& other) noexcept;

  // Replaces everything with a fresh sensor at now.
  void reset(support::Instant now);

  // The keys counted since the previous sample (0 for the first sample, while modifiers are or
  // were held, inside a synthetic window, or for a jump of 64 or more).
  std::uint32_t tick_fast_45ms(std::optional<KeyCounterSample> sample, support::Instant now);
  void record_pulses(std::uint32_t count, support::Instant now);
  void apply_pointer(std::optional<PointerCounterSample> sample, support::Instant now);
  ActivitySnapshot tick_state_450ms(std::optional<std::int64_t> clipboard_count, support::Instant now, float dt);
  KeyStrikeEvent desktop_strike(std::uint64_t seq);
  ActivitySnapshot snapshot(support::Instant now) const;
  std::uint64_t idle_ms(support::Instant now) const;
  BaseActivityState set_perching_active(bool active, support::Instant now);
  void mark_self_copy(support::Instant now);
  void mark_self_synthetic_keys(std::chrono::nanoseconds duration, support::Instant now);

  BaseActivityState state() const;

 private:
  mutable std::mutex mutex_;
  SensorInner inner_;
};

}  // namespace kivo::input_sensor
