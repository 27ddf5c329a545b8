/*
 * Builds the JSON of the pet events: phases become fixed strings, and a sample can be wrapped in
 * an envelope with its observation time.
 */
#include "companion/pet_events.hpp"

namespace kivo::companion_activity {

std::string_view drag_phase_name(DragPhase phase) {
  switch (phase) {
    case DragPhase::Started: return "started";
    case DragPhase::Moving: return "moving";
    case DragPhase::Landed: return "landed";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "started";
}

std::string_view stroll_phase_name(StrollPhase phase) {
  switch (phase) {
    case StrollPhase::Walking: return "walking";
    case StrollPhase::Stopped: return "stopped";
    case StrollPhase::EdgePeek: return "edge_peek";
  }
  return "stopped";
}

json::Value to_json(const PetDragMotionPayload& p) {
  // The key strings are set apart from the member names, so renaming rail_sliding leaves
  // "railSliding" as it is.
  return json::Value::object(
      {{"phase", drag_phase_name(p.phase)}, {"vx", p.vx}, {"vy", p.vy}, {"railSliding", p.rail_sliding}});
}

json::Value to_json(const PetStrollPayload& p) {
  // std::int8_t is a character type; the cast makes sure -1 goes out as a number.
  return json::Value::object({{"phase", stroll_phase_name(p.phase)}, {"dir", static_cast<int>(p.dir)}});
}

json::Value to_json(const PetGazePayload& p) { return json::Value::object({{"gx", p.gx}, {"gy", p.gy}}); }

json::Value to_json(const CompanionSample& s) {
  return json::Value::object({{"seq", static_cast<unsigned long long>(s.seq)},
                              {"count", static_cast<unsigned>(s.count)},
                              {"elapsedMs", static_cast<unsigned long long>(s.elapsed_ms)},
                              {"idleMs", static_cast<unsigned long long>(s.idle_ms)},
                              {"perched", s.perched},
                              {"targetChanged", s.target_changed},
                              {"enabled", s.enabled}});
}

// The time stays outside the sample, so two samples with the same fields still compare equal
// whenever they were observed.
json::Value sample_envelope(const CompanionSample& sample, std::uint64_t observed_at_ms) {
  return json::Value::object(
      {{"sample", to_json(sample)}, {"observedAtMs", static_cast<unsigned long long>(observed_at_ms)}});
}

}  // namespace kivo::companion_activity
