#pragma once
// Counting of pet touches into combos: three touches within 4.5 s make one, then 8 s of rest.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "support/clock.hpp"

namespace kivo::lib {

inline constexpr std::chrono::milliseconds kComboWindow{4500};
inline constexpr std::chrono::seconds kComboCooldown{8};

class TouchComboTracker {
 public:
  // Stores the hit and answers the stored count (1 to 3) and whether it completed a combo.
  std::pair<std::uint8_t, bool> record_hit(support::Instant now);

  std::uint8_t count() const { return count_; }

 private:
  std::uint8_t count_ = 0;
  std::array<std::optional<support::Instant>, 3> slots_{};  // oldest first
  std::optional<support::Instant> cooldown_until_;
};

}  // namespace kivo::lib
