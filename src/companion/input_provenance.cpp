/*
 * Splits recent clicks and key presses into those made on devices and those injected by software,
 * and reads the pointer together with its buttons. The split compares how far two counter sums
 * grew since the last poll, so the result depends on the state kept between calls. The pointer
 * functions keep no state and give nothing when a coordinate is not finite.
 */
#include "companion/input_provenance.hpp"

#include <cmath>

namespace kivo::companion_activity {
namespace {

constexpr std::uint32_t kCounterJump = 128;
// Releases, motion and scrolling are left out, so one click or key press adds one.
constexpr std::uint32_t kCountedTypes[] = {platform::kLeftMouseDown, platform::kRightMouseDown, platform::kKeyDown};

// Sums wrap like the counters themselves.
std::uint32_t counter_sum(platform::InputState& input, platform::CounterSource source) {
  std::uint32_t sum = 0;
  for (std::uint32_t type : kCountedTypes) sum += input.event_count(source, type);
  return sum;
}

}  // namespace

ProvenanceDeltas InputProvenance::poll(platform::InputState& input) {
  const std::uint32_t hardware = counter_sum(input, platform::CounterSource::HardwareState);
  const std::uint32_t combined = counter_sum(input, platform::CounterSource::CombinedSession);
  std::lock_guard<std::mutex> lock(mutex_);
  const bool had = valid_;
  const std::uint32_t previous_hardware = hardware_sum_;
  const std::uint32_t previous_combined = combined_sum_;
  // The new sums are stored before any early return or rejected jump, so the next poll measures
  // from here and recovers by itself.
  valid_ = true;
  hardware_sum_ = hardware;
  combined_sum_ = combined;
  // Without an earlier reading the whole counter value would look like new input.
  if (!had) return {};
  // Unsigned subtraction survives a wrap: from 4294967290 to 4 is a growth of 10.
  std::uint32_t hardware_delta = hardware - previous_hardware;
  if (hardware_delta >= kCounterJump) hardware_delta = 0;
  const std::uint32_t combined_delta = combined - previous_combined;
  // Combined growth of 5 with hardware growth of 3 leaves 2 injected events. When combined grew
  // less than hardware, the result is 0, as subtracting would wrap to a huge count.
  const std::uint32_t synthetic =
      (combined_delta >= kCounterJump || combined_delta < hardware_delta) ? 0 : combined_delta - hardware_delta;
  return {hardware_delta, synthetic};
}

std::optional<platform::LogicalPoint> finite_pointer(platform::InputState& input) {
  const platform::LogicalPoint p = input.pointer();
  // Rejects infinities as well as NaN, in either coordinate.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  return p;
}

std::optional<PointerSnapshot> current_pointer_snapshot_with_provenance(platform::InputState& input) {
  const auto p = finite_pointer(input);
  if (!p) return std::nullopt;
  PointerSnapshot s;
  s.x = p->x;
  s.y = p->y;
  s.left_down = input.button_down(0);
  // Kept beside the session's state so that a caller can tell a press made on a device from an
  // injected one.
  s.left_down_hardware = input.hardware_button_down(0);
  s.right_down = input.button_down(1);
  s.option_held = (input.modifier_flags() & platform::kFlagOption) != 0;
  return s;
}

}  // namespace kivo::companion_activity
