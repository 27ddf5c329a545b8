#pragma once
// The records the keystroke sensor produces and the pet page reads: the eight motion states, the
// activity snapshot and one key strike.
#include <cstdint>
#include <string_view>

#include "support/json_value.hpp"

namespace kivo::input_sensor {

enum class BaseActivityState : std::uint8_t { Idle, Typing, Peeking, Dancing, Cooldown, Browsing, Fidget, Sleepy };

// "idle", "typing", ... (lower case).
std::string_view state_name(BaseActivityState state);

struct ActivitySnapshot {
  float ewma_kpm = 0;  // already rounded to one decimal
  BaseActivityState state = BaseActivityState::Idle;
  float sustained_typing_secs = 0;
  float idle_secs = 0;
  bool clipboard_just_copied = false;
  bool operator==(const ActivitySnapshot&) const = default;
};

// The all-zero snapshot shown while the companion does not sense: peeking on a perched pet.
ActivitySnapshot empty_snapshot(bool perched);

struct KeyStrikeEvent {
  bool left_hand = true;
  std::uint64_t seq = 0;
  float kpm = 0;
  BaseActivityState state = BaseActivityState::Idle;
  bool operator==(const KeyStrikeEvent&) const = default;
};

// Round half away from zero to one decimal.
float round_one_decimal(float value);

// JSON objects in the pages' key order; `observed_at_ms`, when given, is appended as
// "observedAtMs" (the timed form of the pet events).
json::Value to_json(const ActivitySnapshot& snapshot);
json::Value to_json(const ActivitySnapshot& snapshot, std::uint64_t observed_at_ms);
json::Value to_json(const KeyStrikeEvent& strike, std::uint64_t observed_at_ms);

}  // namespace kivo::input_sensor
