#pragma once
// A new left click of the user's own mouse, for full detection: the hardware left-down counter
// against the tracker's last reading.
#include <optional>

#include "perch/perch_records.hpp"
#include "platform/workspace.hpp"

namespace kivo::window_perch {

// A new left click of the real mouse since the tracker's last reading (1 to 63 presses; more is a
// counter reset), at the pointer. Under an expired permit it reads nothing and leaves the tracker.
std::optional<ScreenPoint> new_click_position(platform::InputState& input, ClickTracker& tracker);

}  // namespace kivo::window_perch
