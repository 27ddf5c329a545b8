#pragma once
// Injectable time. Behaviour code takes a Clock& and never reads the system clocks itself, so
// tests of short windows and long time-outs run instantly and exactly on a ManualClock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kivo::support {

// Tag clock for monotonic instants; only the time_point type is used.
struct MonotonicTag {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonotonicTag, duration>;
  static constexpr bool is_steady = true;
};
using Instant = MonotonicTag::time_point;
using WallTime = std::chrono::system_clock::time_point;

// later - earlier, never negative.
std::chrono::nanoseconds elapsed_between(Instant earlier, Instant later);

// Milliseconds since 1970; 0 for times before it.
std::int64_t unix_ms(WallTime t);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  virtual WallTime wall_now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;

  std::int64_t unix_ms_now() const { return unix_ms(wall_now()); }
  std::chrono::nanoseconds since(Instant earlier) const { return elapsed_between(earlier, now()); }
};

class SystemClock final : public Clock {
 public:
  Instant now() const override;
  WallTime wall_now() const override;
  void sleep_for(std::chrono::nanoseconds d) override;
};

// The process-wide real clock.
Clock& system_clock();

// A clock that moves only when told. sleep_for advances it by the requested time, so code that
// sleeps runs instantly and sees the time it expects.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime wall_start = WallTime(std::chrono::milliseconds(1'700'000'000'000)));
  Instant now() const override;
  WallTime wall_now() const override;
  void sleep_for(std::chrono::nanoseconds d) override { advance(d); }

  void advance(std::chrono::nanoseconds d);
  void set_wall(WallTime t);
  // Called after every advance, on the advancing thread and outside the clock's lock: a test's
  // other process does what falls due by the new time.
  void set_on_advance(std::function<void(Instant)> hook);

 private:
  mutable std::mutex mutex_;
  Instant mono_{};
  WallTime wall_;
  std::function<void(Instant)> on_advance_;
};

}  // namespace kivo::support
