#pragma once
// The companion activity state held (behind one mutex) in the shared application state. This is
// its early form: the switches, the generation, the native-drag flag and the remembered external
// application; the keystroke sensor and the perch controller join it with their subsystems.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "companion/pet_outbox.hpp"
#include "support/clock.hpp"

namespace kivo::companion_activity {

struct DropPosition {
  double x = 0;
  double y = 0;
};

class CompanionActivity {
 public:
  // A new state (companion off, sensing inactive, no drag) and the shared handle of its mailbox.
  static std::pair<CompanionActivity, std::shared_ptr<PetOutbox>> create();

  bool companion_enabled() const { return companion_enabled_; }
  // Setup stores the loaded switch directly; nothing else happens.
  void store_companion_enabled(bool enabled) { companion_enabled_ = enabled; }
  // The companion switch: nothing when unchanged; otherwise stores it, advances the generation and
  // resets sensing.
  void set_preference(bool enabled);

  bool sensing_active() const { return sensing_active_; }
  std::uint64_t generation() const { return generation_->load(); }
  std::shared_ptr<std::atomic<std::uint64_t>> generation_counter() const { return generation_; }

  bool native_drag_active() const { return native_drag_; }
  // Starts a native drag unless one is in progress.
  void begin_native_drag();
  // Ends a drag (with or without a drop position) and marks the drag-ended slot of the mailbox.
  void finish_drag(std::optional<DropPosition> drop);

  // The user clicked or focused the pet: remembers when (the perch controller's click guard).
  void pet_focused(support::Instant now);
  std::optional<support::Instant> last_pet_click_guard() const { return click_guard_at_; }

  // The optimizer panel opened or gained focus: perching is suspended, the click guard armed, and
  // positions tagged before are dropped. Hidden: the suspension ends.
  void pause_for_optimizer_open(support::Instant now);
  void pause_for_optimizer_focus(support::Instant now) { pause_for_optimizer_open(now); }
  void resume_after_optimizer_hide(support::Instant now);
  bool suspended_for_optimizer() const { return suspended_for_optimizer_; }

  std::optional<std::int32_t> last_external_pid;

  const std::shared_ptr<PetOutbox>& outbox() const { return outbox_; }

 private:
  explicit CompanionActivity(std::shared_ptr<PetOutbox> outbox);
  void advance_generation() { generation_->fetch_add(1); }

  bool companion_enabled_ = false;
  bool sensing_active_ = false;
  bool native_drag_ = false;
  bool suspended_for_optimizer_ = false;
  std::optional<support::Instant> click_guard_at_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<PetOutbox> outbox_;
};

}  // namespace kivo::companion_activity
