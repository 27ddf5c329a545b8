#pragma once
// The payloads of the pet events the activity loop produces, and their JSON in the pages' key
// order.
#include <cstdint>
#include <string_view>

#include "support/json_value.hpp"

namespace kivo::companion_activity {

enum class DragPhase : std::uint8_t { Started, Moving, Landed };
enum class StrollPhase : std::uint8_t { Walking, Stopped, EdgePeek };

struct PetDragMotionPayload {
  DragPhase phase = DragPhase::Started;
  double vx = 0;  // logical pixels per second
  double vy = 0;
  bool rail_sliding = false;
  bool operator==(const PetDragMotionPayload&) const = default;
};

struct PetStrollPayload {
  StrollPhase phase = StrollPhase::Stopped;
  std::int8_t dir = -1;
  bool operator==(const PetStrollPayload&) const = default;
};

struct PetGazePayload {
  double gx = 0;
  double gy = 0;
  bool operator==(const PetGazePayload&) const = default;
};

struct CompanionSample {
  std::uint64_t seq = 0;
  std::uint32_t count = 0;  // keys since the previous sample, at most 12
  std::uint64_t elapsed_ms = 0;
  std::uint64_t idle_ms = 0;
  bool perched = false;
  bool target_changed = false;
  bool enabled = false;  // taken while sensing
  bool operator==(const CompanionSample&) const = default;
};

std::string_view drag_phase_name(DragPhase phase);
std::string_view stroll_phase_name(StrollPhase phase);

json::Value to_json(const PetDragMotionPayload& payload);
json::Value to_json(const PetStrollPayload& payload);
json::Value to_json(const PetGazePayload& payload);
json::Value to_json(const CompanionSample& sample);
// {"sample": {...}, "observedAtMs": ...}
json::Value sample_envelope(const CompanionSample& sample, std::uint64_t observed_at_ms);

}  // namespace kivo::companion_activity
