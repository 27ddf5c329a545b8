#pragma once
// Input made by the user's hands versus input injected by software. The event source keeps
// counters for the hardware state (devices only) and for the combined session (devices plus
// injected events); comparing how much each grew between two calls separates the two kinds.
// Also the pointer snapshot, with the left button as the session and as the devices see it.
#include <cstdint>
#include <mutex>
#include <optional>

#include "companion/pointer_arbiter.hpp"
#include "platform/workspace.hpp"

namespace kivo::companion_activity {

struct ProvenanceDeltas {
  std::uint32_t hardware = 0;
  std::uint32_t synthetic = 0;
  bool operator==(const ProvenanceDeltas&) const = default;
};

// The counters' sums from the previous call. The activity loop is the only caller; the lock only
// guards against a second one.
class InputProvenance {
 public:
  // New left/right mouse-down and key-down events since the previous call, by kind. The first
  // call, and a jump of 128 or more (a reset or wrap of the counters), count as nothing.
  ProvenanceDeltas poll(platform::InputState& input);

 private:
  std::mutex mutex_;
  bool valid_ = false;
  std::uint32_t hardware_sum_ = 0;
  std::uint32_t combined_sum_ = 0;
};

// The pointer's position; absent when it is not a number.
std::optional<platform::LogicalPoint> finite_pointer(platform::InputState& input);

// The pointer with both left-button states; absent when the position is not a number. Asks no
// permit: the pointer belongs to this machine, not to another application.
std::optional<PointerSnapshot> current_pointer_snapshot_with_provenance(platform::InputState& input);

}  // namespace kivo::companion_activity
