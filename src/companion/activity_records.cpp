/*
 * Turns activity snapshots and key strikes into JSON records. Both kinds take their state text
 * from state_name, so a state reads the same in either. The observation time is passed in by the
 * caller rather than read from a clock here.
 */
#include "companion/activity_records.hpp"

#include <cmath>

namespace kivo::input_sensor {

// The returned views point at string literals, so they stay valid for the whole run. A value
// outside the enum reads as idle.
std::string_view state_name(BaseActivityState state) {
  switch (state) {
    case BaseActivityState::Idle: return "idle";
    case BaseActivityState::Typing: return "typing";
    case BaseActivityState::Peeking: return "peeking";
    case BaseActivityState::Dancing: return "dancing";
    case BaseActivityState::Cooldown: return "cooldown";
    case BaseActivityState::Browsing: return "browsing";
    case BaseActivityState::Fidget: return "fidget";
    case BaseActivityState::Sleepy: return "sleepy";
  }
  return "idle";
}

// Only the state depends on perched; the other fields keep the defaults of ActivitySnapshot.
ActivitySnapshot empty_snapshot(bool perched) {
  ActivitySnapshot s;
  s.state = perched ? BaseActivityState::Peeking : BaseActivityState::Idle;
  return s;
}

// Works in double and rounds halves away from zero: 12.34 gives 12.3, and -0.25 gives -0.3.
float round_one_decimal(float value) { return static_cast<float>(std::round(static_cast<double>(value) * 10.0) / 10.0); }

json::Value to_json(const ActivitySnapshot& s) {
  return json::Value::object({{"ewmaKpm", s.ewma_kpm},
                              {"state", state_name(s.state)},
                              {"sustainedTypingSecs", s.sustained_typing_secs},
                              {"idleSecs", s.idle_secs},
                              {"clipboardJustCopied", s.clipboard_just_copied}});
}

// Extends the plain record, so a field added there appears here too.
json::Value to_json(const ActivitySnapshot& snapshot, std::uint64_t observed_at_ms) {
  json::Value v = to_json(snapshot);
  v.push("observedAtMs", json::Value(static_cast<unsigned long long>(observed_at_ms)));
  return v;
}

json::Value to_json(const KeyStrikeEvent& strike, std::uint64_t observed_at_ms) {
  return json::Value::object({{"hand", strike.left_hand ? "left" : "right"},
                              {"seq", static_cast<unsigned long long>(strike.seq)},
                              {"kpm", strike.kpm},
                              {"state", state_name(strike.state)},
                              {"observedAtMs", static_cast<unsigned long long>(observed_at_ms)}});
}

}  // namespace kivo::input_sensor
