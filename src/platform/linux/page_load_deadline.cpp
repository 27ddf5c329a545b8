#include "platform/linux/page_load_deadline.hpp"

#include <algorithm>

namespace kivo::platform::linux_desktop {

void PageLoadDeadline::finished() {
  if (failed_) {
    failed_ = false;
    return;
  }
  due_.reset();
  patience_ = kFirstPatience;
}

void PageLoadDeadline::reloading(Clock::time_point now) {
  failed_ = false;
  patience_ = std::min(patience_ * 2, kLongestPatience);
  // Should the new load not even begin, the page is due again after the longer wait.
  due_ = now + patience_;
}

}  // namespace kivo::platform::linux_desktop
