#pragma once
// Recognises presses, drags, clicks, touches and the quick-menu gesture on the pet from the
// global pointer, so that the mostly transparent pet window can let clicks fall through
// everywhere but on the character's body and bubble. Coordinates are logical pixels; pet-local
// ones are the pointer minus the pet window's top-left corner (the window is 180 x 220).
#include <cstdint>
#include <functional>
#include <optional>

#include "companion/pet_outbox.hpp"
#include "support/clock.hpp"

namespace kivo::companion_activity {

inline constexpr double kPetWindowWidth = 180.0;
inline constexpr double kPetWindowHeight = 220.0;

bool in_pet_window(double dx, double dy);
bool in_pet_bubble(double dx, double dy, bool perched);
bool in_pet_body(double dx, double dy, bool perched);

struct PointerSnapshot {
  double x = 0;
  double y = 0;
  bool left_down = false;           // combined session state
  bool left_down_hardware = false;  // a real button, not an injected one
  bool right_down = false;
  bool option_held = false;
  bool operator==(const PointerSnapshot&) const = default;
};

enum class ArbiterOutcomeKind : std::uint8_t {
  Nothing = 0,
  Held = 1,
  PressBegan = 2,
  DragMove = 3,
  DragReleased = 4,
  Click = 5,
  BubbleClick = 6,
  Touch = 7,
  QuickMenu = 8,
};

struct ArbiterOutcome {
  ArbiterOutcomeKind kind = ArbiterOutcomeKind::Nothing;
  PetPoint position;       // DragMove, DragReleased: the pet's new top-left corner
  PetPoint press_offset;   // Touch: where the press began, pet-local
  bool perched_at_press = false;
};

struct ArbiterStep {
  PointerSnapshot pointer;
  PetPoint pet;
  support::Instant now;
  bool perched = false;
  bool yield_to_native_drag = false;
  bool pet_on_screen = true;
  bool bubble_shown = false;
};

// Asked before a press is accepted: is the point under the visible panel, and is the pet the
// topmost window there.
struct PressGate {
  std::function<bool(double x, double y)> covered_by_panel = [](double, double) { return false; };
  std::function<bool(double x, double y)> pet_unoccluded = [](double, double) { return true; };
};

class NativePetPointerArbiter {
 public:
  ArbiterOutcome step_with_magic_bubble(const ArbiterStep& step, const PressGate& gate);
  bool dragging() const { return press_ && press_->dragging; }
  bool pressing() const { return press_.has_value() || was_down_; }

 private:
  struct Press {
    support::Instant at;
    PetPoint origin;
    PetPoint offset;
    double travel = 0;
    bool right = false;
    bool option_seen = false;
    bool perched = false;
    bool on_bubble = false;
    bool dragging = false;
    bool consumed = false;
  };
  std::optional<Press> press_;
  bool was_down_ = false;
};

// Velocity of an arbiter drag for the page's animation, throttled to one payload per 20 ms
// except when rim sliding starts or stops.
class DragVelocityTracker {
 public:
  std::optional<PetDragMotionPayload> on_drag_move_with_mode(double x, double y, support::Instant now, bool rim_sliding);
  // Ends the drag: the landed payload with the last velocity, or none when no drag was tracked.
  std::optional<PetDragMotionPayload> land(bool reperched);
  bool active() const { return active_; }

 private:
  bool active_ = false;
  bool mode_ = false;
  std::optional<support::Instant> last_emit_;
  std::optional<std::pair<PetPoint, support::Instant>> last_sample_;
  double vx_ = 0;
  double vy_ = 0;
};

}  // namespace kivo::companion_activity
