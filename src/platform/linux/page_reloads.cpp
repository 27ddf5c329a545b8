/*
 * Keeps the times of allowed reloads in a sliding window; a refusal is not recorded, so asking
 * again never prolongs it.
 */
#include "platform/linux/page_reloads.hpp"

namespace kivo::platform::linux_desktop {

bool PageReloads::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= kMaxReloads) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace kivo::platform::linux_desktop
