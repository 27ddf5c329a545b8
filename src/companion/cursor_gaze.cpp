/*
 * Turns pointer and pet positions into an eye direction and a dizzy signal, one step per call. The
 * gaze part runs first and is sent only when it changed enough and not too often. The shake part
 * then follows the pointer's horizontal extremes in anchor_x_ and records the times of reversals.
 * Its early returns still hand back the gaze already put in the result.
 */
#include "companion/cursor_gaze.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;

// Smallest change of gaze on one axis worth sending, on the scale of -1 to 1.
constexpr double kEmitStep = 0.035;

}  // namespace

void CursorGazeAndShakeTracker::reset_shake() {
  shake_active_ = false;
  direction_ = 0;
  reversals_.clear();
}

GazeStep CursorGazeAndShakeTracker::step(const GazeInputs& in) {
  GazeStep out;
  const double eye_x = in.pet.x + 94;
  const double eye_y = in.pet.y + (in.perched ? 138 : 96);
  const double dx = in.pointer.x - eye_x;
  const double dy = in.pointer.y - eye_y;
  const double dist = std::hypot(dx, dy);

  PetGazePayload gaze;
  // Outside these conditions the gaze stays at its default, which counts as rest.
  if (in.pet_on_screen && dist <= 280 && !in.dragging) {
    // Scaled per axis and clamped: a pointer 82.5 px to the right gives 0.5, and from 165 px on it
    // stays at 1.
    gaze.gx = std::clamp(dx / 165.0, -1.0, 1.0);
    gaze.gy = std::clamp(dy / 140.0, -1.0, 1.0);
  }
  const bool back_to_rest =
      gaze.gx == 0 && gaze.gy == 0 && (std::abs(last_.gx) > 0.01 || std::abs(last_.gy) > 0.01);
  const bool moved_x = std::abs(gaze.gx - last_.gx) >= kEmitStep;
  const bool moved_y = std::abs(gaze.gy - last_.gy) >= kEmitStep;
  bool emit;
  if (last_at_) {
    const bool spaced = support::elapsed_between(*last_at_, in.now) >= 40ms;
    // Ordinary moves wait 40 ms since the last one sent. A return to rest skips the wait, so the
    // eyes do not stay turned after the pointer leaves.
    emit = (moved_x && (spaced || back_to_rest)) || back_to_rest || (spaced && moved_y);
  } else {
    emit = moved_x || moved_y || back_to_rest;
  }
  if (emit) {
    // Updated only on sending, so slow drift adds up against the last sent gaze until it passes
    // the step.
    last_ = gaze;
    last_at_ = in.now;
    out.emit = true;
    out.gaze = gaze;
  }

  if (in.dragging || in.magic_busy || !in.pet_on_screen || dist > 220) {
    reset_shake();
    return out;
  }
  // A gap above 220 ms starts a new shake, so separate movements are not joined. The cooldown
  // survives this restart.
  if (!shake_active_ || !last_shake_sample_ || support::elapsed_between(*last_shake_sample_, in.now) > 220ms) {
    shake_active_ = true;
    anchor_x_ = in.pointer.x;
    direction_ = 0;
    reversals_.clear();
  }
  last_shake_sample_ = in.now;

  const double x = in.pointer.x;
  // Moving on in the same direction drags the anchor along, so a turn is measured from the
  // farthest point.
  if ((direction_ == 1 && x > anchor_x_) || (direction_ == -1 && x < anchor_x_)) {
    anchor_x_ = x;
    return out;
  }
  // With the anchor at 130 after moving right, x = 115 is still jitter, while x = 100 is a turn to
  // the left.
  if (std::abs(x - anchor_x_) < 22) return out;
  const int new_direction = x > anchor_x_ ? 1 : -1;
  if (direction_ != 0 && new_direction != direction_) {
    reversals_.push_back(in.now);
    while (!reversals_.empty() && support::elapsed_between(reversals_.front(), in.now) > 650ms) reversals_.pop_front();
    // Reversals are still gathered during the cooldown, but cannot cause dizziness until it ends.
    if (reversals_.size() >= 5 && (!cooldown_until_ || in.now >= *cooldown_until_)) {
      out.dizzy = true;
      cooldown_until_ = in.now + 12s;
      reversals_.clear();
      // With no direction, the next 22 px move only sets one and is not a reversal.
      direction_ = 0;
      anchor_x_ = x;
      return out;
    }
  }
  direction_ = new_direction;
  anchor_x_ = x;
  return out;
}

}  // namespace kivo::companion_activity
