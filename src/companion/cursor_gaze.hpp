#pragma once
// The pet's eyes follow the pointer when it comes within 280 px of them; shaking the pointer
// left and right over the pet (five reversals within 650 ms) makes it dizzy, at most every 12 s.
#include <deque>
#include <optional>

#include "companion/pet_events.hpp"
#include "companion/pet_outbox.hpp"
#include "support/clock.hpp"

namespace kivo::companion_activity {

struct GazeInputs {
  PetPoint pointer;
  PetPoint pet;
  support::Instant now;
  bool perched = false;
  bool pet_on_screen = true;
  bool magic_busy = false;
  bool dragging = false;
};

struct GazeStep {
  bool emit = false;
  PetGazePayload gaze;
  bool dizzy = false;
};

class CursorGazeAndShakeTracker {
 public:
  GazeStep step(const GazeInputs& in);
  // The gaze is away from rest, so a later step may still bring it back.
  bool gazing() const { return last_.gx != 0 || last_.gy != 0; }
  bool shaking() const { return shake_active_; }

 private:
  void reset_shake();

  PetGazePayload last_;
  std::optional<support::Instant> last_at_;
  bool shake_active_ = false;
  double anchor_x_ = 0;
  int direction_ = 0;
  std::deque<support::Instant> reversals_;
  std::optional<support::Instant> last_shake_sample_;
  std::optional<support::Instant> cooldown_until_;
};

}  // namespace kivo::companion_activity
