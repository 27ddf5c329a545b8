#pragma once
// Event-source counters fed from raw input: which event types one raw event counts as, kept for
// the hardware state (real devices) and the combined session (real and synthetic).
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/workspace.hpp"

namespace kivo::platform::linux_desktop {

enum class RawKind { KeyDown, KeyUp, ButtonDown, ButtonUp, Motion };

class InputCounters {
 public:
  // detail: the X button number for button events (1 left, 2 middle, 3 right, 4-7 wheel).
  // synthetic: the event came from an XTEST device.
  void record(RawKind kind, int detail, bool synthetic);
  std::uint32_t count(CounterSource source, std::uint32_t event_type) const;
  bool button_down(int button) const;  // 0 left, 1 right
  // Held by a real device (XTEST presses do not count).
  bool hardware_button_down(int button) const;

 private:
  void bump(std::uint32_t event_type, bool synthetic);

  static constexpr std::size_t kTypes = 32;
  std::array<std::atomic<std::uint32_t>, kTypes> hardware_{};
  std::array<std::atomic<std::uint32_t>, kTypes> session_{};
  std::atomic<bool> left_{false};
  std::atomic<bool> left_hardware_{false};
  std::atomic<bool> right_hardware_{false};
  std::atomic<bool> right_{false};
  std::atomic<bool> other_{false};
};

}  // namespace kivo::platform::linux_desktop
