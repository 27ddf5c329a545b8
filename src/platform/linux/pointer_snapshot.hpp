#pragma once
// The pointer, its buttons and the modifiers as the X server last told them, kept until a raw
// input event arrives. The activity loop reads them several times a tick; without input nothing
// can have changed, so a round trip per read only costs wake-ups on both ends.
//
// What raw events do not show is covered by a short age limit (a pointer warp makes no raw
// motion) and by never keeping a state with a button held (a drag must see every step).
#include <chrono>
#include <cstdint>
#include <mutex>

namespace kivo::platform::linux_desktop {

struct PointerState {
  int x = 0, y = 0;
  unsigned mask = 0;  // X modifier and button state
  bool ok = false;
};

class PointerSnapshot {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kMaxAge = std::chrono::seconds(1);

  // enabled: raw events reach us whatever other clients grab (XInput 2.1 and later); without
  // that every read asks. held_buttons: the mask bits that mean a button is down.
  PointerSnapshot(bool enabled, unsigned held_buttons) : enabled_(enabled), held_buttons_(held_buttons) {}
  // Before any read, once the server's version is known.
  void set_enabled(bool enabled) { enabled_ = enabled; }

  // generation: the raw-event count, read before asking so that an event during the query
  // makes the next read ask again.
  template <class Ask>
  PointerState read(std::uint64_t generation, Clock::time_point now, Ask&& ask) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (kept_ && generation == generation_ && now - taken_at_ < kMaxAge) return state_;
    }
    PointerState fresh = ask();
    std::lock_guard<std::mutex> g(mutex_);
    kept_ = enabled_ && fresh.ok && (fresh.mask & held_buttons_) == 0;
    if (kept_) {
      state_ = fresh;
      generation_ = generation;
      taken_at_ = now;
    }
    return fresh;
  }

 private:
  bool enabled_;
  const unsigned held_buttons_;
  std::mutex mutex_;
  bool kept_ = false;
  PointerState state_;
  std::uint64_t generation_ = 0;
  Clock::time_point taken_at_;
};

}  // namespace kivo::platform::linux_desktop
