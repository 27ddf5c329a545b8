#pragma once
// What the companion activity and its loop ask of the perch controller. The controller itself
// (flight, observation, hold and rim rules) lives with window perching and implements this
// interface; until it is installed, StaticPerch stands in: it remembers where the pet sits and
// never perches.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "companion/pet_outbox.hpp"
#include "support/clock.hpp"

namespace kivo::companion_activity {

struct DragMoveResult {
  PetPoint position;
  bool rim_sliding = false;      // the pet slides along the rim of a text field
  bool rim_slide_began = false;
  bool free_drag_began = false;  // the pet left its rim (or was never on one)
};

struct DragReleaseResult {
  PetPoint position;
  bool reperched = false;
};

class PerchHooks {
 public:
  virtual ~PerchHooks() = default;
  // The loop probes on a copy and swaps it back when the generation did not move.
  virtual std::unique_ptr<PerchHooks> clone() const = 0;

  // The current position, else the home position; none when neither is known.
  virtual std::optional<PetPoint> position() const = 0;
  virtual bool perched() const = 0;  // holds a target
  virtual bool flight_in_progress() const = 0;
  virtual bool dragging() const = 0;  // a native drag is marked
  virtual bool rim_drag() const = 0;  // the native drag began on a rim
  virtual bool suspended() const = 0;
  virtual bool magic_cast_active() const = 0;
  virtual bool perching_enabled() const = 0;  // the auto-perch setting
  // The last click guard or cast event.
  virtual std::optional<support::Instant> last_guard_time() const = 0;

  virtual void begin_drag() = 0;
  virtual void clear_drag_mark() = 0;
  virtual DragMoveResult on_drag_move_constrained(support::Instant now, double x, double y) = 0;
  virtual DragReleaseResult on_drag_release_constrained(support::Instant now, double x, double y) = 0;
  virtual void on_user_manual_drag(double x, double y) = 0;
  // A new position while a flight runs; dt at most 0.25 s.
  virtual std::optional<PetPoint> step_flight(double dt) = 0;
  virtual void release_to_home() = 0;
  virtual void reset_observation() = 0;
  virtual void arm_pet_click_guard(support::Instant now) = 0;
  virtual void note_external_click(support::Instant now, double x, double y) = 0;
  virtual void note_missing_target(support::Instant now) = 0;
  virtual void set_magic_cast_active(bool active, support::Instant now) = 0;
  // Injected input in 200 ms windows; true when synthetic mode is on.
  virtual bool note_synthetic_agent_pulses(std::uint32_t count, support::Instant now) = 0;
  // Real (hardware) input arrived: the synthetic tracking is cleared.
  virtual void note_real_input(support::Instant now) = 0;
  // The user typed: ends the post-drag quiet time when the last manual drag is 260 ms old and,
  // when perching may engage, records the engagement.
  virtual void note_typing_engagement(support::Instant now) = 0;
  // The pointer holds or hovers the perched pet: the missing-target timer is cleared, the
  // engagement recorded and the hold deadline pushed to at least now + 1.8 s.
  virtual void extend_hold(support::Instant now) = 0;
  // Perched, not suspended, not casting, no hold running and no engagement in the last 12 s.
  virtual bool release_due(support::Instant now) const = 0;
  // A stroll moved the pet: home and current position become (x, its current or home y).
  virtual void stroll_to(double x) = 0;
  // The rim drag probe found no usable foreground: the rim drag becomes a free drag.
  virtual void abandon_rim_drag() = 0;
  virtual std::map<std::string, double> preferred_rim_ratios() const = 0;
  virtual void import_preferred_rim_ratios(std::map<std::string, double> ratios) = 0;
  // The auto-perch switch; off also clears the held target and resets the observation.
  virtual void set_perching_enabled(bool enabled) = 0;
  // The panel opened or gained focus (true) or was hidden (false).
  virtual void set_suspended(bool suspended) = 0;
  // The panel was hidden while suspended: a held target is kept for at least 3 s more.
  virtual void hold_after_panel_hide(support::Instant now) = 0;
  // The pet was docked or placed: home and current position, and no target.
  virtual void set_home_logical_pos(double x, double y) = 0;
};

// The stand-in controller: a home position that drags and strolls move, no target, no flight.
class StaticPerch final : public PerchHooks {
 public:
  std::unique_ptr<PerchHooks> clone() const override { return std::make_unique<StaticPerch>(*this); }

  std::optional<PetPoint> position() const override { return home_; }
  bool perched() const override { return false; }
  bool flight_in_progress() const override { return false; }
  bool dragging() const override { return dragging_; }
  bool rim_drag() const override { return false; }
  bool suspended() const override { return suspended_; }
  bool magic_cast_active() const override { return false; }
  bool perching_enabled() const override { return enabled_; }
  std::optional<support::Instant> last_guard_time() const override { return guard_at_; }

  void begin_drag() override { dragging_ = true; }
  void clear_drag_mark() override { dragging_ = false; }
  DragMoveResult on_drag_move_constrained(support::Instant, double x, double y) override {
    const bool began = !free_dragging_;
    free_dragging_ = true;
    return DragMoveResult{PetPoint{x, y}, false, false, began};
  }
  DragReleaseResult on_drag_release_constrained(support::Instant, double x, double y) override {
    on_user_manual_drag(x, y);
    return DragReleaseResult{PetPoint{x, y}, false};
  }
  void on_user_manual_drag(double x, double y) override {
    home_ = PetPoint{x, y};
    dragging_ = false;
    free_dragging_ = false;
  }
  std::optional<PetPoint> step_flight(double) override { return std::nullopt; }
  void release_to_home() override {}
  void reset_observation() override {}
  void arm_pet_click_guard(support::Instant now) override { guard_at_ = now; }
  void note_external_click(support::Instant, double, double) override {}
  void note_missing_target(support::Instant) override {}
  void set_magic_cast_active(bool, support::Instant) override {}
  bool note_synthetic_agent_pulses(std::uint32_t, support::Instant) override { return false; }
  void note_real_input(support::Instant) override {}
  void note_typing_engagement(support::Instant) override {}
  void extend_hold(support::Instant) override {}
  bool release_due(support::Instant) const override { return false; }
  void stroll_to(double x) override {
    if (home_) home_->x = x;
  }
  void abandon_rim_drag() override {}
  std::map<std::string, double> preferred_rim_ratios() const override { return {}; }
  void import_preferred_rim_ratios(std::map<std::string, double>) override {}
  void set_perching_enabled(bool enabled) override { enabled_ = enabled; }
  void set_suspended(bool suspended) override { suspended_ = suspended; }
  void hold_after_panel_hide(support::Instant now) override { guard_at_ = now; }
  void set_home_logical_pos(double x, double y) override { home_ = PetPoint{x, y}; }

 private:
  std::optional<PetPoint> home_;
  bool dragging_ = false;
  bool free_dragging_ = false;
  bool enabled_ = true;
  bool suspended_ = false;
  std::optional<support::Instant> guard_at_;
};

}  // namespace kivo::companion_activity
