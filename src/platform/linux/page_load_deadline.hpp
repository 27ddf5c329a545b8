#pragma once
// When a view's page that is not loaded is loaded again. The program's own page comes from memory:
// it loads in a fraction of a second on an idle machine and in tens of seconds on a starved one. A
// load that has neither finished nor failed after the patience, a failed load, and a page whose web
// process ended (and that no crash reload brought back: its budget was spent) are loaded again once
// the patience has passed. Each reload without a finished load in between doubles the patience, up
// to kLongestPatience, so that a machine too busy to load within it still gets there, and a page that
// keeps failing is tried less and less often, never in a loop.
#include <chrono>
#include <optional>

namespace kivo::platform::linux_desktop {

class PageLoadDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kFirstPatience = std::chrono::seconds(30);
  static constexpr Clock::duration kLongestPatience = std::chrono::minutes(8);

  // A load began: it has the patience from now.
  void started(Clock::time_point now) { due_ = now + patience_; }
  // The load failed (its end still comes after): the page is loaded again once the patience has passed.
  void failed(Clock::time_point now) {
    failed_ = true;
    due_ = now + patience_;
  }
  // The load ended; unless it failed, the page is loaded and the patience starts over.
  void finished();
  // The page is not there (a new view, or its web process ended): unless a load is under way, it
  // is to be loaded by the time the patience has passed.
  void unloaded(Clock::time_point now) {
    if (!due_) due_ = now + patience_;
  }
  // When the page is to be loaded again (none while it is loaded).
  std::optional<Clock::time_point> due() const { return due_; }
  // The time came and the page is being loaded again: the next wait is longer.
  void reloading(Clock::time_point now);
  Clock::duration patience() const { return patience_; }

 private:
  Clock::duration patience_ = kFirstPatience;
  std::optional<Clock::time_point> due_;
  bool failed_ = false;
};

}  // namespace kivo::platform::linux_desktop
