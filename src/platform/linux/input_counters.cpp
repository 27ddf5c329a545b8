/*
 * Turns a raw key, button or motion event into at most one counter type, added to the session
 * table and, unless synthetic, to the hardware table as well. Button events also set the held
 * flags, which decide whether later motion counts as a move or a drag.
 */
#include "platform/linux/input_counters.hpp"

namespace kivo::platform::linux_desktop {

void InputCounters::bump(std::uint32_t event_type, bool synthetic) {
  // Types from kTypes (32) on are dropped here and read as 0 in count(), so neither indexes past
  // the tables.
  if (event_type >= kTypes) return;
  session_[event_type].fetch_add(1, std::memory_order_relaxed);
  if (!synthetic) hardware_[event_type].fetch_add(1, std::memory_order_relaxed);
}

void InputCounters::record(RawKind kind, int detail, bool synthetic) {
  switch (kind) {
    case RawKind::KeyDown:
      bump(kKeyDown, synthetic);
      return;
    case RawKind::KeyUp:
      bump(kKeyUp, synthetic);
      return;
    case RawKind::ButtonDown:
    case RawKind::ButtonUp: {
      const bool down = kind == RawKind::ButtonDown;
      // Returning before the flags below keeps a wheel notch from setting other_, which would turn
      // later motion into drags.
      if (detail >= 4 && detail <= 7) {
        // A wheel notch is a press and a release; count it once.
        if (down) bump(kScrollWheel, synthetic);
        return;
      }
      if (detail == 1) {
        left_ = down;
        left_hardware_ = down && !synthetic;
        bump(down ? kLeftMouseDown : kLeftMouseUp, synthetic);
      } else if (detail == 3) {
        right_ = down;
        right_hardware_ = down && !synthetic;
        bump(down ? kRightMouseDown : kRightMouseUp, synthetic);
      } else {
        other_ = down;
        bump(down ? kOtherMouseDown : kOtherMouseUp, synthetic);
      }
      return;
    }
    case RawKind::Motion:
      // With several buttons held, left wins over right and right over the rest, so one motion
      // counts once.
      if (left_)
        bump(kLeftMouseDragged, synthetic);
      else if (right_)
        bump(kRightMouseDragged, synthetic);
      else if (other_)
        bump(kOtherMouseDragged, synthetic);
      else
        bump(kMouseMoved, synthetic);
      return;
  }
}

std::uint32_t InputCounters::count(CounterSource source, std::uint32_t event_type) const {
  if (event_type >= kTypes) return 0;
  const auto& table = source == CounterSource::HardwareState ? hardware_ : session_;
  return table[event_type].load(std::memory_order_relaxed);
}

bool InputCounters::hardware_button_down(int button) const {
  // Buttons are 0 and 1 here, not the X details 1 and 3 that record() takes.
  if (button == 0) return left_hardware_;
  if (button == 1) return right_hardware_;
  return false;
}

bool InputCounters::button_down(int button) const {
  if (button == 0) return left_;
  if (button == 1) return right_;
  return false;
}

}  // namespace kivo::platform::linux_desktop
