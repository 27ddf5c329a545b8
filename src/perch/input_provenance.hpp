#pragma once
// Input made by the user's hands versus input injected by software. The event source keeps
// counters for the hardware state (devices only) and for the combined session (devices plus
// injected events); comparing how much each grew between two calls separates the two kinds.
#include <cstdint>
#include <mutex>
#include <optional>

#include "perch/perch_records.hpp"
#include "platform/workspace.hpp"

namespace kivo::window_perch {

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

// The process-wide counters the activity loop polls on every tick.
ProvenanceDeltas poll_input_provenance_deltas(platform::InputState& input);

struct PointerSnapshot {
  double x = 0;
  double y = 0;
  bool left_down = false;           // real or injected
  bool left_down_hardware = false;  // held by a device
  bool right_down = false;
  bool option_held = false;
  bool operator==(const PointerSnapshot&) const = default;
};

// The pointer with both left-button states; absent when the position is not a number. Asks no
// permit: the pointer belongs to this machine, not to another application.
std::optional<PointerSnapshot> current_pointer_snapshot_with_provenance(platform::InputState& input);

// A new left click of the real mouse since the tracker's last reading (1 to 63 presses; more is a
// counter reset), at the pointer. Under an expired permit it reads nothing and leaves the tracker.
std::optional<ScreenPoint> new_click_position(platform::InputState& input, ClickTracker& tracker);

}  // namespace kivo::window_perch
