/*
 * Keeps a sliding window of recent touches and reports when three of them complete a combo outside
 * the rest period.
 */
#include "shell/touch_combo.hpp"

namespace kivo::lib {

std::pair<std::uint8_t, bool> TouchComboTracker::record_hit(support::Instant now) {
  std::array<support::Instant, 3> kept{};
  std::uint8_t n = 0;
  for (std::uint8_t i = 0; i < count_; ++i) {
    const support::Instant hit = *slots_[i];
    // A hit exactly 4.5 s old still counts.
    if (support::elapsed_between(hit, now) > kComboWindow) continue;
    if (n == 2) {
      // Room for the new hit: only the two most recent survive.
      kept[0] = kept[1];
      kept[1] = hit;
      continue;
    }
    kept[n++] = hit;
  }
  kept[n++] = now;
  count_ = n;
  for (std::uint8_t i = 0; i < 3; ++i) slots_[i] = i < n ? std::optional(kept[i]) : std::nullopt;

  // Touches at 0, 2 and 4 s complete a combo and start a rest until 12 s. During the rest a third
  // touch returns 3 and false and the hits stay stored, so a touch just after it can complete a
  // combo at once.
  if (count_ == 3 && (!cooldown_until_ || now >= *cooldown_until_)) {
    slots_ = {};
    count_ = 0;
    cooldown_until_ = now + kComboCooldown;
    return {3, true};
  }
  return {count_, false};
}

}  // namespace kivo::lib
