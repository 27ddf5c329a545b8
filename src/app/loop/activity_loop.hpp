#pragma once
// The activity loop: every tick it classifies itself, reads the system counters, steps the
// keystroke sensor, the pointer arbiter, gaze and stroll, drives the perch probes and the magic
// optimizer's hooks, sends typing strikes to the audio thread and leaves what the pet page must
// see in the pet mailbox. It never emits and never touches a window: the mailbox's drain does, on
// the main thread.
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "shell/app_handle.hpp"
#include "companion/cursor_gaze.hpp"
#include "companion/desktop_stroll.hpp"
#include "companion/input_provenance.hpp"
#include "companion/input_sensor.hpp"
#include "app/loop/availability.hpp"
#include "companion/loop_hooks.hpp"
#include "companion/pointer_arbiter.hpp"
#include "companion/tick_clock.hpp"
#include "perch/probe_runner.hpp"

namespace kivo::companion_activity {

class ActivityLoop {
 public:
  ActivityLoop(lib::AppHandle app, std::shared_ptr<PetOutbox> outbox, LoopHooks hooks = {});

  // One tick at the clock's current time.
  void tick();

  // Something is in motion (a press, a drag, a flight of any kind, a walk, a gaze away from rest, a
  // pending outside click, recent typing) and needs the 8 ms pace; otherwise the loop may sleep
  // until the next slow tick or the next input.
  bool wants_fast_ticks() const;
  support::Instant next_slow_due() const { return ticks_.next_slow_due(); }
  // Keys are of use at once only while the companion senses them or the pet is perched (a real
  // key there holds the perch); otherwise the next tick that comes reads them.
  bool wants_key_wakes() const { return sensing_ || perched_; }
  // Called on the probe thread when a probe's answer is ready, for the next tick to take it.
  void set_probe_listener(std::function<void()> listener);

 private:
  struct Tick;  // the values of one tick
  struct ProbeResult;  // what one probe chain found, handed back from the probe thread

  void provenance_step(Tick& t);
  void pointer_step(Tick& t);
  void handle_outcome(Tick& t, const ArbiterOutcome& outcome);
  void track_outside_press(Tick& t, bool interactive, const ArbiterOutcome& outcome);
  void gaze_step(Tick& t);
  void end_native_drag(Tick& t);
  void click_schedule_step(Tick& t);
  void availability_step(Tick& t);
  void read_sensor_inputs(Tick& t);
  void sensing_and_keys_step(Tick& t);
  void keys_and_strikes(Tick& t, CompanionActivity& activity);
  void magic_keystroke_hook(Tick& t);
  void probe_step(Tick& t);
  void end_of_tick(Tick& t);
  void sample_step(Tick& t, CompanionActivity& activity);
  void magic_probe_hook(Tick& t, CompanionActivity& activity, bool live, std::uint64_t idle_ms);
  void flight_and_stroll(Tick& t, CompanionActivity& activity);
  void rim_drag_probe(Tick& t);
  void apply_rim_check(const ProbeResult& r);
  void start_probe(Tick& t, const ProbeTick& probe, support::Instant deadline, bool extra_geometry,
                   bool geometry_dirty, bool here);
  void start_deferred_probe(Tick& t);
  void apply_probe(Tick& t, ProbeResult& r);
  void hold_perch(Tick& t);

  bool magic_busy();
  bool bubble_shown();
  bool generation_unchanged(const Tick& t) const;
  void send_cue(const audio_engine::SfxCue& cue);
  std::uint64_t observed_at_ms() const;

  lib::AppHandle app_;
  std::shared_ptr<PetOutbox> outbox_;
  LoopHooks hooks_;
  support::Clock& clock_;

  TickClock ticks_;
  support::Instant last_state_step_;
  std::optional<bool> passthrough_sent_;
  NativePetPointerArbiter arbiter_;
  DragVelocityTracker velocity_;
  CursorGazeAndShakeTracker gaze_;
  DesktopStrollController stroll_;
  InputProvenance provenance_;
  AvailabilityCheck availability_;
  std::uint64_t last_geometry_seq_ = 0;
  support::Instant last_extra_probe_;
  std::optional<support::Instant> last_typing_;
  bool keys_since_probe_ = false;  // keys were counted since the last probe started
  std::unique_ptr<window_perch::ProbeRunner<std::shared_ptr<ProbeResult>>> probes_;
  std::any pending_focused_editable_;
  // A probe's answer lands on whatever tick comes next, often a fast one while the user types or the
  // pet is perched; only slow ticks send a sample, so a target change waits here for the next one.
  bool target_changed_since_sample_ = false;
  struct OutsidePress {
    support::Instant at;
    PetPoint start;
    double travel = 0;
  };
  std::optional<OutsidePress> outside_press_;
  std::optional<support::Instant> external_click_;
  unsigned probe_index_ = 0;
  // What the last tick saw, for the pacing decision.
  bool perched_ = false;
  bool sensing_ = true;  // as the last tick left it
  bool native_drag_ = false;
  bool flying_ = false;  // a flight was still under way after the last tick's step
};

// Starts the loop on a thread of its own for the life of the process, and the mailbox's drains.
// The loop ticks every 8 ms while something moves and otherwise sleeps until its next slow tick
// or the next input event.
void run_loop(lib::AppHandle app, std::shared_ptr<PetOutbox> outbox, LoopHooks hooks = {});

}  // namespace kivo::companion_activity
