#pragma once
// The perch state machine: where the pet window stands when no hand moves it (home, flying, or
// perched on a text field or beside it in another application's window), the timers and caches of
// the observation rules, the rim drag and the per-application rim positions.
//
// A plain value owned by the companion activity state and only touched under its lock. The
// activity loop probes on a copy outside the lock and puts the copy back only when nothing changed
// the live one meanwhile (the interrupt generation), so every field is copyable.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "perch/perch_detector.hpp"
#include "perch/perch_records.hpp"
#include "support/clock.hpp"

namespace kivo::window_perch {

using Timer = std::optional<support::Instant>;

// A click of the user outside the pet, waiting to be matched with an input box.
struct PendingClick {
  bool window_known = false;
  std::uint32_t window_number = 0;
  support::Instant at{};
  double x = 0;
  double y = 0;
  bool operator==(const PendingClick&) const = default;
};

struct CachedInputBox {
  DetectedRimTarget target;
  std::uint32_t window_number = 0;
  support::Instant stored_at{};
  bool operator==(const CachedInputBox&) const = default;
};

// What a drag move asks of the pet window.
struct RimDragMove {
  double x = 0;
  double y = 0;
  bool on_rim = false;      // the pet slides along the rim
  bool rim_started = false;  // this move began the slide
  bool free = false;        // the drag is a free drag from now on
  bool operator==(const RimDragMove&) const = default;
};

struct DragRelease {
  double x = 0;
  double y = 0;
  bool perched = false;
  bool operator==(const DragRelease&) const = default;
};

// How many rim positions the preferences keep: the most recently used ones.
inline constexpr std::size_t kKeptRimRatios = 64;

class PerchController {
 public:
  PerchController() = default;

  // ---- flight and home ----
  // Advances the flight by dt seconds; the new pet position, absent when nothing flies.
  std::optional<ScreenPoint> step_flight(double dt);
  // Starts or retargets a flight. continue_target: the destination belongs to the target held now.
  void start_flight_to(bool continue_target, double x, double y);
  // Gives up the target and flies home.
  void release_to_home(support::Instant now);
  // The pet was docked there: forget every perch and stand there without a flight.
  void set_home_logical_pos(double x, double y);
  // The auto-perch switch (the command, a page save, setup): off also ends every hold and the perch.
  void set_enabled(bool on, support::Instant now);
  // The optimizer panel shows (nothing is detected, a held target stays) or hides again.
  void set_suspended(bool on, support::Instant now);
  // A stroll moved the pet along the bottom: home and position follow horizontally.
  void stroll_to(double x);

  bool perched() const { return target.has_value(); }
  bool flying() const { return flight_to.has_value(); }
  // Where the pet stands: the current position, else home.
  std::optional<ScreenPoint> position() const { return current ? current : home; }
  PerchSettingsStatus status(bool accessibility_trusted) const;

  // ---- observation ----
  // Full detection, throttled; runs inside a probe permit on the loop's copy.
  void observe_frame(PerchDetector& detector, const ForegroundTarget& foreground, support::Instant now, bool typed,
                     bool slow_tick, bool second_slow_tick, bool foreground_changed);
  // Cheap re-check of the perched field.
  void observe_fast_rim(PerchDetector& detector, const ForegroundTarget& foreground, support::Instant now,
                        bool typed, bool force);
  // The decision on one probe's outcome.
  void observe_probe_outcome_scored(ProbeOutcome outcome, bool probed, std::uint8_t score, support::Instant now,
                                    bool typed, std::optional<ScreenPoint> click);
  // A held target was not confirmed.
  void note_missing_target(support::Instant now);
  // Forget the probe state; a held target goes home unless the panel or a cast protects it.
  void reset_observation(support::Instant now);
  // The user clicked or focused the pet.
  void arm_pet_click_guard(support::Instant now);
  // A left click of the real mouse outside the pet.
  void note_external_click(support::Instant now, double x, double y);
  void set_magic_cast_active(bool active, support::Instant now);
  // Injected input (an agent typing); whether perching is frozen.
  bool note_synthetic_agent_pulses(std::uint32_t count, support::Instant now);
  // Hardware input arrived: the injected-input window closes.
  void note_real_input(support::Instant now);
  // The user typed: the post-drag quiet time ends 260 ms after a drop, and typing counts as work
  // in the perched field when perching may engage.
  void note_typing_engagement(support::Instant now);
  // The pointer holds or hovers the perched pet.
  void hold_for_pointer(support::Instant now);
  // The panel was hidden again: a held target is kept a little longer.
  void hold_after_panel_hide(support::Instant now);
  // Perched with nothing protecting the perch and no work for 12 s.
  bool release_due(support::Instant now) const;

  // ---- probing on a copy ----
  // The loop probed on a copy (`probed`) of this controller as it was when the probe started
  // (`base`), and kept ticking meanwhile: what the probe changed is taken over, what only the loop
  // changed stays. A flight the probe started begins where the pet stands now.
  void merge_probe(const PerchController& base, const PerchController& probed);

  // ---- drags ----
  void begin_drag();
  RimDragMove on_drag_move_constrained(support::Instant now, double x, double y);
  DragRelease on_drag_release_constrained(support::Instant now, double x, double y);
  void on_user_manual_drag(support::Instant now, double x, double y);
  // No foreign application is frontmost any more: the rim slide becomes a free drag.
  void abandon_rim_drag();

  // ---- rim positions ----
  void import_preferred_rim_ratios(const std::map<std::string, double>& ratios);
  // The limit most recently used positions, as the preferences keep them.
  std::map<std::string, double> recent_rim_ratios(std::size_t limit = kKeptRimRatios) const;

  // ---- state (read by the activity loop and the tests) ----
  std::optional<ScreenPoint> home;
  std::optional<ScreenPoint> current;
  std::optional<ScreenPoint> flight_from;
  std::optional<ScreenPoint> flight_to;  // present while a flight is under way
  std::optional<BoxInWindow> last_input_box;
  std::optional<DetectedRimTarget> target;  // present: perched, or flying to the perch
  std::optional<DetectedRimTarget> last_released;
  support::Instant released_at{};
  std::optional<DetectedRimTarget> rim_drag_target;
  std::optional<CachedInputBox> cached_input_box;
  ClickTracker click_tracker;
  std::optional<PendingClick> pending_click;
  Timer missing_since;
  Timer control_focus_grace_until;
  Timer hold_until;
  Timer cast_window_until;
  Timer last_engagement;
  Timer last_detection;
  Timer last_fast_probe;
  Timer manual_drag_ended_at;
  Timer quiet_until;
  Timer synthetic_window_start;
  Timer synthetic_until;
  Timer last_real_input;
  Timer last_guard;  // the last pet click guard or cast report
  std::uint32_t synthetic_count = 0;
  Timer last_typed;
  std::int32_t rescan_pid = 0;
  Timer rescan_at;
  std::map<std::string, double> preferred_rim_ratios;
  std::set<std::int32_t> found_composer_pids;
  double tween_progress = 1.0;
  double tween_duration = 0.22;
  double arc_height = -12.0;
  double spring_vx = 0;
  double spring_vy = 0;
  double spring_y_stiffness = 38.0;
  bool enabled = true;
  bool spring_mode = false;
  bool suspended = false;
  bool magic_cast_active = false;
  bool native_drag = false;
  bool rim_drag = false;

 private:
  void stop_flight();
  void forget_perch_timers();
  void extend_hold(support::Instant until);
  // With a target held: engagement now, no missing timer, held at least for `hold`.
  void engage_and_hold(support::Instant now, std::chrono::nanoseconds hold);
  void store_rim_ratio(const std::string& app, double ratio);
  void touch_rim_ratio(const std::string& app);
  bool is_grown_box(const DetectedRimTarget& candidate) const;
  void apply_stored_rim_position(DetectedRimTarget& candidate);

  // Recency of each rim position, so the kept ones are the most recently used.
  std::map<std::string, std::uint64_t> rim_ratio_last_use_;
  std::uint64_t rim_ratio_uses_ = 0;
};

// A timer that lies in the future.
inline bool pending(const Timer& t, support::Instant now) { return t && *t > now; }
// A timer set at most d before now.
inline bool within(const Timer& t, support::Instant now, std::chrono::nanoseconds d) {
  return t && support::elapsed_between(*t, now) <= d;
}

}  // namespace kivo::window_perch
