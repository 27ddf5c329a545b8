/*
 * Turns a series of pointer snapshots into one outcome per step, and drag positions into smoothed
 * velocities. A press is accepted only on the step where a button goes down; steps with it held
 * may turn it into a drag or the quick menu, and the release step settles what is left. The
 * arbiter carries the press and the last button state from step to step, without locking, so
 * snapshots must come in time order from one caller at a time.
 */
#include "companion/pointer_arbiter.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;

// Both ends are inside; NaN is never between.
bool between(double v, double lo, double hi) { return v >= lo && v <= hi; }

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

}  // namespace

bool in_pet_window(double dx, double dy) { return between(dx, 0, kPetWindowWidth) && between(dy, 0, kPetWindowHeight); }

bool in_pet_bubble(double dx, double dy, bool perched) {
  return between(dx, 8, 172) && (perched ? between(dy, 4, 44) : between(dy, 2, 42));
}

// Two overlapping boxes: a tall main one and a lower strip reaching further left. Off a perch,
// (20, 100) hits through the strip while (20, 60) misses.
bool in_pet_body(double dx, double dy, bool perched) {
  if (perched) return between(dy, 42, 179) && (between(dx, 34, 152) || (between(dx, 18, 74) && dy >= 92));
  if (between(dx, 28, 154)) return between(dy, 22, 202);
  return between(dx, 18, 78) && between(dy, 90, 188);
}

ArbiterOutcome NativePetPointerArbiter::step_with_magic_bubble(const ArbiterStep& s, const PressGate& gate) {
  const PointerSnapshot& p = s.pointer;
  const bool down = p.left_down || p.right_down;
  ArbiterOutcome out;

  if (s.yield_to_native_drag) {
    // The shell's own drag owns the pointer; a press still held stays spent.
    auto press = std::exchange(press_, std::nullopt);
    if (press && down) {
      press->consumed = true;
      press_ = press;
    }
    // Kept current while yielding; otherwise a button still down afterwards would look like a new
    // press.
    was_down_ = down;
    return out;
  }

  const double dx = p.x - s.pet.x;
  const double dy = p.y - s.pet.y;
  const bool finite = std::isfinite(dx) && std::isfinite(dy);
  // The bubble wins where it overlaps the body: with it shown and no perch, (100, 30) lies in both
  // and counts as bubble, which cannot be dragged.
  const bool on_bubble = s.bubble_shown && finite && in_pet_bubble(dx, dy, s.perched);
  const bool hit = on_bubble || (finite && in_pet_window(dx, dy) && in_pet_body(dx, dy, s.perched));

  if (down && !was_down_) {
    // Set even when the press is refused, so a press begun elsewhere cannot become the pet's by
    // sliding onto it.
    was_down_ = true;
    // The gate is asked last, only for a press that already hits the pet.
    if (s.pet_on_screen && hit && !gate.covered_by_panel(p.x, p.y) && gate.pet_unoccluded(p.x, p.y)) {
      press_ = Press{s.now, PetPoint{p.x, p.y}, PetPoint{dx, dy}, 0, p.right_down && !p.left_down, p.option_held,
                     s.perched, on_bubble, false, false};
      out.kind = ArbiterOutcomeKind::PressBegan;
    }
    return out;
  }

  if (down) {
    if (!press_) return out;
    Press& press = *press_;
    // The largest distance so far, so moving 7 px away and back still counts as 7.
    press.travel = std::max(press.travel, distance(p.x, p.y, press.origin.x, press.origin.y));
    press.option_seen = press.option_seen || p.option_held;
    // Uses the perch state at the press: 6 px starts a drag off a perch but not on one.
    const double threshold = press.perched ? 6.5 : 5.5;
    out.kind = ArbiterOutcomeKind::Held;
    if (press.right) {
      if (!press.consumed && press.travel <= threshold && support::elapsed_between(press.at, s.now) >= 340ms) {
        // Opens the menu once per press and silences the release. A right press that moves too far
        // gets no menu and never drags.
        press.consumed = true;
        out.kind = ArbiterOutcomeKind::QuickMenu;
      }
      return out;
    }
    if (!press.on_bubble && (press.dragging || press.travel > threshold) && !press.consumed) {
      press.dragging = true;
      out.kind = ArbiterOutcomeKind::DragMove;
      // Keeps the grabbed spot under the pointer: pressed at (300, 200) with the pet at (250,
      // 150), a move to (310, 200) puts the pet at (260, 150).
      out.position = PetPoint{p.x - press.offset.x, p.y - press.offset.y};
    }
    return out;
  }

  if (!was_down_) {
    // Hovering with no button down reports Held only on a perch.
    if (hit && s.pet_on_screen && s.perched) out.kind = ArbiterOutcomeKind::Held;
    return out;
  }

  was_down_ = false;
  auto press = std::exchange(press_, std::nullopt);
  // No press means it began off the pet or was refused; a consumed one has already had its effect.
  if (!press || press->consumed) return out;
  if (press->dragging) {
    out.kind = ArbiterOutcomeKind::DragReleased;
    out.position = PetPoint{p.x - press->offset.x, p.y - press->offset.y};
    return out;
  }
  const bool near = between(dx, -24, kPetWindowWidth + 24) && between(dy, -24, kPetWindowHeight + 24);
  if (!near || support::elapsed_between(press->at, s.now) > 1600ms) return out;
  if (press->on_bubble && !press->right) {
    out.kind = ArbiterOutcomeKind::BubbleClick;
  } else if (!press->on_bubble && !press->right && !press->option_seen) {
    out.kind = ArbiterOutcomeKind::Click;
  } else {
    // Left over for a right press too short for the menu, or a body press during which Option was
    // seen, even if Option was let go before the button.
    out.kind = ArbiterOutcomeKind::Touch;
    out.press_offset = press->offset;
    out.perched_at_press = press->perched;
  }
  return out;
}

std::optional<PetDragMotionPayload> DragVelocityTracker::on_drag_move_with_mode(double x, double y, support::Instant now,
                                                                                 bool rim_sliding) {
  if (!active_) {
    active_ = true;
    mode_ = rim_sliding;
    vx_ = vy_ = 0;
    last_sample_ = {PetPoint{x, y}, now};
    last_emit_ = now;
    return PetDragMotionPayload{DragPhase::Started, 0, 0, rim_sliding};
  }
  const bool previous_mode = mode_;
  mode_ = rim_sliding;
  if (last_sample_) {
    const auto elapsed = support::elapsed_between(last_sample_->second, now);
    // Closer samples keep the old base point, so the next difference spans a longer time and tiny
    // intervals do not inflate the speed.
    if (elapsed >= 4ms) {
      const double secs = std::chrono::duration<double>(elapsed).count();
      const double ix = std::clamp((x - last_sample_->first.x) / secs, -2600.0, 2600.0);
      const double iy = std::clamp((y - last_sample_->first.y) / secs, -2600.0, 2600.0);
      // 10 px in 10 ms is 1000 px/s: from rest the first sample gives 420, a second equal one
      // 663.6.
      vx_ = 0.42 * ix + 0.58 * vx_;
      vy_ = 0.42 * iy + 0.58 * vy_;
      last_sample_ = {PetPoint{x, y}, now};
    }
  }
  DragPhase phase = DragPhase::Moving;
  if (previous_mode != mode_) {
    // A mode change skips the throttle. Leaving the rim is reported as a new start, joining it as
    // an ordinary move.
    phase = mode_ ? DragPhase::Moving : DragPhase::Started;
  } else if (last_emit_ && support::elapsed_between(*last_emit_, now) < 20ms) {
    return std::nullopt;
  }
  last_emit_ = now;
  return PetDragMotionPayload{phase, vx_, vy_, mode_};
}

std::optional<PetDragMotionPayload> DragVelocityTracker::land(bool reperched) {
  if (!active_) return std::nullopt;
  // Read before the reset below, which makes the next move a fresh start and a second land()
  // return none.
  PetDragMotionPayload landed{DragPhase::Landed, vx_, vy_, reperched};
  *this = DragVelocityTracker{};
  return landed;
}

}  // namespace kivo::companion_activity
