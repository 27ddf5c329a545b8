#include "companion/tick_clock.hpp"

namespace kivo::companion_activity {

bool is_gap(support::Instant earlier, support::WallTime earlier_wall, support::Instant now, support::WallTime wall) {
  if (support::elapsed_between(earlier, now) > kGap) return true;
  return wall >= earlier_wall && wall - earlier_wall > kGap;
}

TickClock::TickClock(support::Instant start, support::WallTime wall_start)
    : last_tick_(start), last_wall_(wall_start), last_fast_(start), last_slow_(start - kSlowPeriod) {}

TickClass TickClock::classify(support::Instant now, support::WallTime wall) {
  TickClass t;
  t.now = now;
  t.wall = wall;
  t.dt = support::elapsed_between(last_tick_, now);
  t.gap = is_gap(last_tick_, last_wall_, now, wall);
  last_tick_ = now;
  last_wall_ = wall;
  t.fast = support::elapsed_between(last_fast_, now) >= kFastPeriod;
  t.slow = t.gap || support::elapsed_between(last_slow_, now) >= kSlowPeriod;
  t.clipboard = t.slow && clipboard_toggle_;
  return t;
}

void TickClock::finish_slow(support::Instant fresh_now) {
  clipboard_toggle_ = !clipboard_toggle_;
  last_slow_ = fresh_now;
}

}  // namespace kivo::companion_activity
