/*
 * Compares the press counter with the tracker and stores the new reading before judging it, so a
 * first or rejected reading still becomes the next baseline.
 */
#include "perch/click_position.hpp"

#include "companion/input_provenance.hpp"
#include "perch/observation_permit.hpp"

namespace kivo::window_perch {
namespace {

constexpr std::uint32_t kMaxClickStep = 63;

}  // namespace

std::optional<ScreenPoint> new_click_position(platform::InputState& input, ClickTracker& tracker) {
  if (!may_probe()) return std::nullopt;
  const std::uint32_t downs = input.event_count(platform::CounterSource::HardwareState, platform::kLeftMouseDown);
  const ClickTracker before = tracker;
  tracker = ClickTracker{true, downs};
  if (!before.valid) return std::nullopt;
  // Unsigned subtraction survives a wrap: 1 after 4294967295 gives 2. A fall from 10 to 3 gives a
  // huge step and is rejected.
  const std::uint32_t step = downs - before.last_hardware_left_downs;
  if (step < 1 || step > kMaxClickStep || !may_probe()) return std::nullopt;
  const auto at = companion_activity::finite_pointer(input);
  if (!at) return std::nullopt;
  return ScreenPoint{at->x, at->y};
}

}  // namespace kivo::window_perch
