/*
 * Supplies the real clock and a manually driven one behind the same interface, with monotonic and
 * wall time kept apart. The manual clock guards both times and its hook with one mutex, and moves
 * them together in advance; set_wall shifts the wall time alone.
 */
#include "support/clock.hpp"

#include <thread>

namespace kivo::support {

std::chrono::nanoseconds elapsed_between(Instant earlier, Instant later) {
  return later > earlier ? later - earlier : std::chrono::nanoseconds(0);
}

std::int64_t unix_ms(WallTime t) {
  // The cast drops fractions of a millisecond.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

Instant SystemClock::now() const {
  // The steady clock's reading is carried over into the tagged type, so instants compare only with
  // others from the same clock.
  return Instant(std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch()));
}

WallTime SystemClock::wall_now() const { return std::chrono::system_clock::now(); }

void SystemClock::sleep_for(std::chrono::nanoseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

Clock& system_clock() {
  // Built on first use; the language makes this initialisation thread-safe.
  static SystemClock clock;
  return clock;
}

ManualClock::ManualClock(WallTime wall_start) : wall_(wall_start) {}

Instant ManualClock::now() const {
  std::lock_guard<std::mutex> g(mutex_);
  return mono_;
}

WallTime ManualClock::wall_now() const {
  std::lock_guard<std::mutex> g(mutex_);
  return wall_;
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return;
  std::function<void(Instant)> hook;
  Instant now;
  {
    std::lock_guard<std::mutex> g(mutex_);
    mono_ += d;
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
    // The hook is copied under the lock and called after its release, so it can read or advance
    // this clock without deadlocking on the mutex.
    hook = on_advance_;
    now = mono_;
  }
  if (hook) hook(now);
}

void ManualClock::set_on_advance(std::function<void(Instant)> hook) {
  std::lock_guard<std::mutex> g(mutex_);
  on_advance_ = std::move(hook);
}

void ManualClock::set_wall(WallTime t) {
  std::lock_guard<std::mutex> g(mutex_);
  wall_ = t;
}

}  // namespace kivo::support
