#pragma once
// A page whose web process ended (a crash, or WebKit's memory limit) is loaded again, so the pet
// does not stay a blank window until the program restarts. A page that keeps taking its process
// down is given up on after a few tries in a minute, instead of reloading in a loop; its load watch
// (page_load_watch.hpp) loads it again later.
#include <chrono>
#include <deque>

namespace kivo::platform::linux_desktop {

class PageReloads {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReloads = 3;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);

  // Whether a page that ended at `now` may be reloaded; each yes counts against the budget.
  bool allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace kivo::platform::linux_desktop
