/*
 * Decides when the pet takes a walk and moves it a little on each step. A controller without a
 * target waits for next_try_, then picks a direction and distance; with a target it returns a new
 * x until it arrives and schedules the next try. Losing eligibility in mid-walk cancels the
 * target. The caller feeds new_x back in as x on the next step, since the controller stores no
 * position.
 */
#include "companion/desktop_stroll.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;

support::Instant after_seconds(support::Instant now, std::uint64_t secs) { return now + std::chrono::seconds(secs); }

}  // namespace

bool stroll_eligible(const StrollConditions& c) {
  return c.sensing && c.pet_on_screen && !c.perched && !c.dragging && !c.panel_or_magic_busy && !c.flight &&
         !c.pointer_over_pet && !c.counted_keys && c.sensor_idle && c.idle_ms >= 18'000 && c.idle_ms <= 82'000;
}

std::uint64_t DesktopStrollController::next_random() {
  // SplitMix64.
  std::uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ULL);
  // Unsigned arithmetic wraps here by design.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

StrollStep DesktopStrollController::step(bool eligible, double dt, double x, double min_x, double max_x,
                                         support::Instant now) {
  // Keeps the upper bound from falling below the lower one, which std::clamp requires.
  const double hi = std::max(min_x, max_x);
  StrollStep out;
  // Only a walk in progress reports a stop and sets the 38 s wait; otherwise a pending try keeps
  // its time.
  if (!eligible || hi - min_x < 72) {
    if (target_) {
      target_.reset();
      next_try_ = now + 38s;
      out.payload = PetStrollPayload{StrollPhase::Stopped, direction_};
    }
    return out;
  }

  if (target_) {
    const double target = *target_;
    // Speed is 42 px per second. At dt = 0.05 the pet moves 2.1 px, and a long stall is capped at
    // 0.12 s, about 5 px, so it does not jump.
    const double step = 42.0 * std::clamp(dt, 0.001, 0.12);
    // Within one step of the target the pet lands exactly on it instead of overshooting and
    // turning back.
    if (std::abs(target - x) <= std::max(step, 0.8)) {
      target_.reset();
      // The next try comes 46 to 67 s later.
      next_try_ = after_seconds(now, 46 + next_random() % 22);
      out.new_x = target;
      // Arriving within 28 px of an end becomes a peek towards that end; elsewhere the pet just
      // stops.
      if (target <= min_x + 28)
        out.payload = PetStrollPayload{StrollPhase::EdgePeek, -1};
      else if (target >= hi - 28)
        out.payload = PetStrollPayload{StrollPhase::EdgePeek, 1};
      else
        out.payload = PetStrollPayload{StrollPhase::Stopped, direction_};
      return out;
    }
    out.new_x = std::clamp(x + (target > x ? step : -step), min_x, hi);
    return out;
  }

  // The first eligible step only starts a 24 s wait, so no walk begins at once.
  if (!next_try_) {
    next_try_ = now + 24s;
    return out;
  }
  if (now < *next_try_) return out;

  const std::uint64_t r = next_random();
  std::int8_t dir;
  // Near an end the pet walks away from it; in between, the lowest random bit decides whether it
  // turns round.
  if (x <= min_x + 56)
    dir = 1;
  else if (x >= hi - 56)
    dir = -1;
  else
    dir = (r % 2 == 0) ? static_cast<std::int8_t>(-direction_) : direction_;
  // Between 76 and 143 px, taken from higher bits than the one that chose the direction.
  const double distance = 76.0 + static_cast<double>((r >> 8) % 68);
  double target = std::clamp(x + distance * dir, min_x, hi);
  // A narrow range may leave too little room. With bounds 0 and 72 and x = 50, walking right gives
  // only 22 px, so the pet goes left to 0 instead.
  if (std::abs(target - x) < 32) {
    dir = static_cast<std::int8_t>(-dir);
    target = std::clamp(x + distance * dir, min_x, hi);
  }
  if (std::abs(target - x) < 28) {
    next_try_ = now + 48s;
    return out;
  }
  direction_ = dir;
  target_ = target;
  out.payload = PetStrollPayload{StrollPhase::Walking, dir};
  return out;
}

}  // namespace kivo::companion_activity
