#pragma once
// The display's input clock, as key and button events and clipboard owners are stamped with it.
#include <cstdint>

namespace kivo::platform {

// Milliseconds; the clock wraps around.
using InputTime = std::uint32_t;

// Whether `t` lies within [from, to] on the wrapping clock.
inline bool input_time_within(InputTime t, InputTime from, InputTime to) {
  return static_cast<InputTime>(t - from) <= static_cast<InputTime>(to - from);
}

// Whether `a` comes before `b`: within half the clock's turn behind it.
inline bool input_time_before(InputTime a, InputTime b) {
  return static_cast<std::int32_t>(static_cast<InputTime>(b - a)) > 0;
}

}  // namespace kivo::platform
