#include "companion/input_provenance.hpp"

#include <cmath>

#include "platform/workspace.hpp"

namespace kivo::companion_activity {
namespace {

std::uint32_t provenance_sum(platform::InputState& input, platform::CounterSource source) {
  return input.event_count(source, platform::kLeftMouseDown) + input.event_count(source, platform::kRightMouseDown) +
         input.event_count(source, platform::kKeyDown);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> InputProvenance::poll(platform::InputState& input) {
  const std::uint32_t hid = provenance_sum(input, platform::CounterSource::HardwareState);
  const std::uint32_t combined = provenance_sum(input, platform::CounterSource::CombinedSession);
  const auto previous = std::exchange(last_, std::make_pair(hid, combined));
  if (!previous) return {0, 0};
  std::uint32_t hardware = hid - previous->first;
  if (hardware >= 128) hardware = 0;
  const std::uint32_t combined_delta = combined - previous->second;
  const std::uint32_t synthetic = (combined_delta > 127 || combined_delta < hardware) ? 0 : combined_delta - hardware;
  return {hardware, synthetic};
}

std::optional<PointerSnapshot> current_pointer_snapshot(platform::InputState& input) {
  const platform::LogicalPoint at = input.pointer();
  if (!std::isfinite(at.x) || !std::isfinite(at.y)) return std::nullopt;
  PointerSnapshot s;
  s.x = at.x;
  s.y = at.y;
  s.left_down = input.button_down(0);
  s.left_down_hardware = input.hardware_button_down(0);
  s.right_down = input.button_down(1);
  s.option_held = (input.modifier_flags() & platform::kFlagOption) != 0;
  return s;
}

}  // namespace kivo::companion_activity
