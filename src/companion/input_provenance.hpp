#pragma once
// Input made by the user's hands against input injected by software: the hardware counters count
// only real devices, the combined session counts both. Also the pointer snapshot the pet's
// pointer arbiter reads.
#include <cstdint>
#include <optional>
#include <utility>

#include "companion/pointer_arbiter.hpp"

namespace kivo::platform {
class InputState;
}

namespace kivo::companion_activity {

class InputProvenance {
 public:
  // (hardware delta, synthetic delta) of mouse-down and key-down events since the previous call;
  // the first call gives (0, 0) and a jump of 128 or more counts as 0.
  std::pair<std::uint32_t, std::uint32_t> poll(platform::InputState& input);

 private:
  std::optional<std::pair<std::uint32_t, std::uint32_t>> last_;
};

std::optional<PointerSnapshot> current_pointer_snapshot(platform::InputState& input);

}  // namespace kivo::companion_activity
