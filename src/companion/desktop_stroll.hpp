#pragma once
// Now and then, while the user is idle and the pet sits on the desktop, the pet walks a short way
// along the bottom of its monitor and stops, sometimes peeking over the screen edge.
#include <cstdint>
#include <optional>

#include "companion/pet_events.hpp"
#include "support/clock.hpp"

namespace kivo::companion_activity {

struct StrollStep {
  std::optional<double> new_x;
  std::optional<PetStrollPayload> payload;
};

class DesktopStrollController {
 public:
  // dt in seconds; x the pet's left edge; min_x..max_x the allowed range of x.
  StrollStep step(bool eligible, double dt, double x, double min_x, double max_x, support::Instant now);
  bool walking() const { return target_.has_value(); }

 private:
  std::uint64_t next_random();

  std::optional<double> target_;
  std::optional<support::Instant> next_try_;
  std::uint64_t random_state_ = 0x5E4A2026CAFE1200ULL;
  std::int8_t direction_ = -1;
};

// Whether a stroll may run: idle between 18 and 82 s (inclusive) and nothing else going on.
struct StrollConditions {
  bool sensing = false;
  bool pet_on_screen = false;
  bool perched = false;
  bool dragging = false;
  bool panel_or_magic_busy = false;
  bool flight = false;
  bool pointer_over_pet = false;
  bool counted_keys = false;
  bool sensor_idle = false;
  std::uint64_t idle_ms = 0;
};
bool stroll_eligible(const StrollConditions& c);

}  // namespace kivo::companion_activity
