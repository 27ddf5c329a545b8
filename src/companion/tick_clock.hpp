#pragma once
// The activity loop's tick classes: fast ticks every 8 ms, slow ticks every 224 ms (and after a
// gap of more than 3 s), clipboard ticks every second slow tick. The first tick is slow and not a
// clipboard tick.
#include <chrono>

#include "support/clock.hpp"

namespace kivo::companion_activity {

inline constexpr std::chrono::milliseconds kFastPeriod{8};
inline constexpr std::chrono::milliseconds kSlowPeriod{224};
inline constexpr std::chrono::seconds kGap{3};

struct TickClass {
  support::Instant now;
  support::WallTime wall;
  std::chrono::nanoseconds dt{0};
  bool fast = false;
  bool slow = false;
  bool clipboard = false;
  bool gap = false;
};

// More than 3 s passed on the monotonic clock, or on the wall clock when it did not go back.
bool is_gap(support::Instant earlier, support::WallTime earlier_wall, support::Instant now, support::WallTime wall);

class TickClock {
 public:
  TickClock(support::Instant start, support::WallTime wall_start);

  TickClass classify(support::Instant now, support::WallTime wall);
  void mark_fast(support::Instant now2) { last_fast_ = now2; }
  // The end of a slow tick's sample step: the clipboard toggle flips.
  void finish_slow(support::Instant fresh_now);
  support::Instant next_slow_due() const { return last_slow_ + kSlowPeriod; }

 private:
  support::Instant last_tick_;
  support::WallTime last_wall_;
  support::Instant last_fast_;
  support::Instant last_slow_;
  bool clipboard_toggle_ = false;
};

}  // namespace kivo::companion_activity
