/*
 * Lets the companion activity drive a PerchController through the PerchHooks interface. Most calls
 * pass straight through to the one controller held by value; those that come without a time are
 * stamped from the clock where the controller wants one. Results that need another struct are
 * converted in the source file. No lock is taken here, so the caller must guard the shared
 * instance.
 */
#pragma once
// The perch controller as the companion activity holds it: the activity and its loop speak the
// narrow PerchHooks interface; this puts the real controller behind it.
#include <memory>

#include "companion/perch_hooks.hpp"
#include "perch/perch_controller.hpp"

namespace kivo::window_perch {

class ControllerPerch final : public companion_activity::PerchHooks {
 public:
  // The clock stamps the calls that carry no time of their own.
  explicit ControllerPerch(support::Clock& clock) : clock_(&clock) {}

  // Direct access to the controller for what PerchHooks does not offer, such as observation and
  // merge_probe.
  PerchController& controller() { return pc_; }
  const PerchController& controller() const { return pc_; }

  // The copy has its own controller, timers and caches included, so a change to one does not show
  // in the other. Both keep pointing to the same clock.
  std::unique_ptr<PerchHooks> clone() const override { return std::make_unique<ControllerPerch>(*this); }

  std::optional<companion_activity::PetPoint> position() const override;
  bool perched() const override { return pc_.perched(); }
  bool flight_in_progress() const override { return pc_.flying(); }
  bool dragging() const override { return pc_.native_drag; }
  bool rim_drag() const override { return pc_.rim_drag; }
  bool suspended() const override { return pc_.suspended; }
  bool magic_cast_active() const override { return pc_.magic_cast_active; }
  bool perching_enabled() const override { return pc_.enabled; }
  std::optional<support::Instant> last_guard_time() const override { return pc_.last_guard; }

  void begin_drag() override { pc_.begin_drag(); }
  // Lowers only the native drag mark; the rim slide and its target stay as they are.
  void clear_drag_mark() override { pc_.native_drag = false; }
  companion_activity::DragMoveResult on_drag_move_constrained(support::Instant now, double x, double y) override;
  companion_activity::DragReleaseResult on_drag_release_constrained(support::Instant now, double x,
                                                                    double y) override;
  void on_user_manual_drag(double x, double y) override { pc_.on_user_manual_drag(clock_->now(), x, y); }
  std::optional<companion_activity::PetPoint> step_flight(double dt) override;
  void release_to_home() override { pc_.release_to_home(clock_->now()); }
  void reset_observation() override { pc_.reset_observation(clock_->now()); }
  void arm_pet_click_guard(support::Instant now) override { pc_.arm_pet_click_guard(now); }
  void note_external_click(support::Instant now, double x, double y) override { pc_.note_external_click(now, x, y); }
  void note_missing_target(support::Instant now) override { pc_.note_missing_target(now); }
  void set_magic_cast_active(bool active, support::Instant now) override { pc_.set_magic_cast_active(active, now); }
  bool note_synthetic_agent_pulses(std::uint32_t count, support::Instant now) override {
    return pc_.note_synthetic_agent_pulses(count, now);
  }
  void note_real_input(support::Instant now) override { pc_.note_real_input(now); }
  void note_typing_engagement(support::Instant now) override { pc_.note_typing_engagement(now); }
  // Takes the present time, not the end of the hold: the controller adds its own pointer hold, and
  // does nothing during a native drag or without a target.
  void extend_hold(support::Instant now) override { pc_.hold_for_pointer(now); }
  bool release_due(support::Instant now) const override { return pc_.release_due(now); }
  void stroll_to(double x) override { pc_.stroll_to(x); }
  void abandon_rim_drag() override { pc_.abandon_rim_drag(); }
  // Gives the most recently used positions up to the default limit of kKeptRimRatios, 64, and not
  // the controller's whole map.
  std::map<std::string, double> preferred_rim_ratios() const override { return pc_.recent_rim_ratios(); }
  void import_preferred_rim_ratios(std::map<std::string, double> ratios) override {
    pc_.import_preferred_rim_ratios(ratios);
  }
  void set_perching_enabled(bool enabled) override { pc_.set_enabled(enabled, clock_->now()); }
  void set_suspended(bool suspended) override { pc_.suspended = suspended; }
  void hold_after_panel_hide(support::Instant now) override { pc_.hold_after_panel_hide(now); }
  void set_home_logical_pos(double x, double y) override { pc_.set_home_logical_pos(x, y); }

 private:
  // Not owned: the clock must outlive this object and every clone made from it.
  support::Clock* clock_;
  PerchController pc_;
};

}  // namespace kivo::window_perch
