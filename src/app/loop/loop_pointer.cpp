// The pointer step of the activity loop: click-through, the pointer arbiter and its outcomes,
// clicks outside the pet, gaze and shake, and the end of a drag the shell runs itself.
#include <cmath>

#include "shell/focus_handback.hpp"
#include "app/windows/panel_placement.hpp"
#include "app/windows/pet_docking.hpp"
#include "app/pet/pet_touch.hpp"
#include "app/pet/shell_commands.hpp"
#include "audio/audio_command.hpp"
#include "app/loop/activity_loop.hpp"
#include "app/loop/loop_tick.hpp"
#include "app/loop/main_thread_call.hpp"
#include "perch/window_classifiers.hpp"

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;

// The limit itself still passes: a press at (100, 100) that strays to (130, 120) has travelled
// about 36.06 and is no click.
constexpr double kOutsideClickTravel = 36.0;
constexpr auto kOutsideClickLength = 1200ms;

}  // namespace

// Click-through is settled first, then the arbiter judges the sample, and its outcome is handled
// before gaze_step so that gaze sees a drag that began or ended on this tick. end_native_drag runs
// even without a pointer or pet position.
void ActivityLoop::pointer_step(Tick& t) {
  lib::SharedAppState& st = app_.state();
  t.pointer = current_pointer_snapshot_with_provenance(app_.platform().input);
  if (t.pointer && t.pet) {
    const PointerSnapshot& p = *t.pointer;
    const bool bubble = bubble_shown();
    const double dx = p.x - t.pet->x;
    const double dy = p.y - t.pet->y;
    // A drag keeps the window interactive even when the pointer outruns the pet, or it would turn
    // click-through in mid-drag.
    if (t.native_drag || arbiter_.dragging()) {
      t.interactive = true;
    } else if (!in_pet_window(dx, dy)) {
      t.interactive = true;  // never click-through while the pointer is elsewhere
    } else {
      t.interactive = (bubble && in_pet_bubble(dx, dy, t.perched)) || in_pet_body(dx, dy, t.perched);
    }
    const bool passthrough = !t.interactive;
    // Only a change is sent, so a resting pointer does not fill the mailbox on every tick.
    if (passthrough_sent_ != passthrough) {
      outbox_->set_passthrough(passthrough);
      passthrough_sent_ = passthrough;
    }

    ArbiterStep step;
    step.pointer = p;
    step.pet = *t.pet;
    step.now = t.cls.now;
    step.perched = t.perched;
    // The arbiter gives way only to a native drag it is not itself carrying out.
    step.yield_to_native_drag = t.native_drag && !arbiter_.dragging();
    step.pet_on_screen = st.pet_on_screen.load(std::memory_order_acquire);
    step.bubble_shown = bubble;
    lib::AppHandle app = app_;
    const PetOutbox& stop = *outbox_;
    PressGate gate;
    // The gate borrows app and stop by reference, so it must not outlive this call. The inner job
    // copies what it needs because it runs on the main thread; if no answer comes, the point
    // counts as uncovered.
    gate.covered_by_panel = [&app, &stop](double x, double y) {
      return call_on_main_thread<bool>(app, stop, [app, x, y]() mutable {
               return lib::is_optimizer_covering_logical_point(app, x, y);
             }).value_or(false);
    };
    gate.pet_unoccluded = [&app](double x, double y) {
      return window_perch::is_pet_unoccluded_at_point(app.platform().workspace, app.platform().process.pid(), x, y);
    };
    const ArbiterOutcome outcome = arbiter_.step_with_magic_bubble(step, gate);
    track_outside_press(t, t.interactive, outcome);
    handle_outcome(t, outcome);
    gaze_step(t);
  }
  end_native_drag(t);
}

// Follows one press over several ticks: the first sample with the button down stores its start,
// later ones widen its travel, and the release judges it. An interactive pet, a drag or any
// arbiter outcome discards the press.
void ActivityLoop::track_outside_press(Tick& t, bool interactive, const ArbiterOutcome& outcome) {
  if (interactive || outcome.kind != ArbiterOutcomeKind::Nothing || t.native_drag || arbiter_.dragging()) {
    outside_press_.reset();
    return;
  }
  const PointerSnapshot& p = *t.pointer;
  if (p.left_down) {
    if (!outside_press_) {
      // Only a real click: an agent's injected clicks must not send the pet looking.
      if (p.left_down_hardware) outside_press_ = OutsidePress{t.cls.now, PetPoint{p.x, p.y}, 0};
    } else {
      // The farthest distance counts, not the last: a pointer that goes 50 away and comes back has
      // still travelled 50.
      outside_press_->travel =
          std::max(outside_press_->travel, std::hypot(p.x - outside_press_->start.x, p.y - outside_press_->start.y));
    }
    return;
  }
  // The press is cleared before it is judged, so a rejected one cannot leak into the next click.
  auto press = std::exchange(outside_press_, std::nullopt);
  if (!press || press->travel > kOutsideClickTravel || support::elapsed_between(press->at, t.cls.now) > kOutsideClickLength)
    return;
  {
    auto activity = app_.state().activity.lock();
    if (!activity.poisoned()) activity->perch().note_external_click(t.cls.now, press->start.x, press->start.y);
  }
  // Restarts the schedule click_schedule_step works through, timed from the release: while the pet
  // is not perched, probes fall due 45, 165, 380, 760 and 1280 ms from now. A new click in
  // mid-series starts again at 45.
  external_click_ = t.cls.now;
  probe_index_ = 0;
}

void ActivityLoop::hold_perch(Tick& t) {
  auto activity = app_.state().activity.lock();
  if (activity.poisoned()) return;
  if (activity->perch().perched() && !activity->native_drag_active()) activity->perch().extend_hold(t.cls.now);
}

// Turns the arbiter's verdict into controller changes and mailbox entries. Each case holds the
// activity lock only in an inner scope, so positions and sounds go out after it is released.
void ActivityLoop::handle_outcome(Tick& t, const ArbiterOutcome& outcome) {
  lib::SharedAppState& st = app_.state();
  const support::Instant now = t.cls.now;
  switch (outcome.kind) {
    case ArbiterOutcomeKind::Nothing:
      return;
    case ArbiterOutcomeKind::Held:
      hold_perch(t);
      return;
    case ArbiterOutcomeKind::PressBegan: {
      lib::record_external_pid_before_pet_interaction(app_);
      {
        auto activity = st.activity.lock();
        if (!activity.poisoned()) {
          activity->perch().arm_pet_click_guard(now);
          activity->sync_perching_flag(now);
          activity->send_snapshot();
        }
      }
      // The arbiter can take a press on a tick whose hit test chose click-through; this overrides
      // it so the window receives the rest of the press.
      if (passthrough_sent_ != false) {
        outbox_->set_passthrough(false);
        passthrough_sent_ = false;
      }
      return;
    }
    case ArbiterOutcomeKind::DragMove: {
      lib::mark_pet_drag_activity(app_, now);
      // Starts as the arbiter's raw position, so the pet still follows the pointer if the lock is
      // poisoned and no constraint can be applied.
      DragMoveResult moved{outcome.position};
      {
        auto activity = st.activity.lock();
        if (!activity.poisoned()) {
          moved = activity->perch().on_drag_move_constrained(now, outcome.position.x, outcome.position.y);
          activity->bump_generation();
          // Sensing is reset once, on the move that turns into a free drag; sliding along the rim
          // leaves it running.
          if (moved.free_drag_began && activity->companion_enabled()) {
            activity->reset_sensing(now);
            outbox_->interrupt("drag", observed_at_ms());
          }
          if (moved.free_drag_began) activity->sync_perching_flag(now);
        }
      }
      // Velocity is fed the constrained position, so the motion matches where the window really
      // goes.
      auto motion = velocity_.on_drag_move_with_mode(moved.position.x, moved.position.y, now, moved.rim_sliding);
      if (moved.free_drag_began)
        send_cue(audio_engine::ClipCue::PetLift);
      else if (moved.rim_slide_began)
        send_cue(audio_engine::ClipCue::BubblePop);
      outbox_->set_position_and_motion(moved.position, motion);
      return;
    }
    case ArbiterOutcomeKind::DragReleased: {
      lib::mark_pet_drag_activity(app_, now);
      // Keeps end_native_drag from finishing the same drag again later in this tick.
      t.released_drag = true;
      DragReleaseResult released{outcome.position, false};
      std::optional<std::map<std::string, double>> ratios;
      {
        auto activity = st.activity.lock();
        if (!activity.poisoned()) {
          released = activity->release_native_drag(now, outcome.position.x, outcome.position.y);
          // Copied under the lock but persisted after it, and only when the pet landed back on a
          // perch.
          if (released.reperched) ratios = activity->perch().preferred_rim_ratios();
        }
      }
      if (ratios) hooks_.probing->persist_rim_ratios(std::move(*ratios));
      auto landed = velocity_.land(released.reperched);
      if (landed) send_cue(audio_engine::ClipCue::PetLand);
      // The final position is sent even when there is no landing motion to go with it.
      outbox_->set_position_and_motion(released.position, landed);
      return;
    }
    case ArbiterOutcomeKind::Click: {
      {
        auto activity = st.activity.lock();
        if (!activity.poisoned()) {
          activity->perch().arm_pet_click_guard(now);
          activity->sync_perching_flag(now);
          activity->send_snapshot();
        }
      }
      outbox_->pet_click();
      return;
    }
    case ArbiterOutcomeKind::BubbleClick:
      hold_perch(t);
      outbox_->bubble_click();
      return;
    case ArbiterOutcomeKind::Touch: {
      hold_perch(t);
      // The zone comes from where the press began and the perch state at that time, as the pet may
      // have moved since.
      const auto zone = window_manager::classify_pet_touch_zone_logical(outcome.perched_at_press, outcome.press_offset.x,
                                                                         outcome.press_offset.y);
      outbox_->touch(static_cast<int>(zone));
      return;
    }
    case ArbiterOutcomeKind::QuickMenu:
      hold_perch(t);
      outbox_->quick_menu();
      return;
  }
}

// Needs both t.pointer and t.pet to be set, which pointer_step has checked.
void ActivityLoop::gaze_step(Tick& t) {
  GazeInputs in;
  in.pointer = PetPoint{t.pointer->x, t.pointer->y};
  in.pet = *t.pet;
  in.now = t.cls.now;
  in.perched = t.perched;
  in.pet_on_screen = app_.state().pet_on_screen.load(std::memory_order_acquire);
  in.magic_busy = magic_busy();
  in.dragging = t.native_drag || arbiter_.dragging();
  const GazeStep step = gaze_.step(in);
  if (step.dizzy) send_cue(audio_engine::ClipCue::PetDizzy);
  // Dizziness can come without a new gaze; the gaze is then left empty.
  if (step.emit || step.dizzy) outbox_->gaze(step.emit ? std::optional<PetGazePayload>(step.gaze) : std::nullopt, step.dizzy);
}

void ActivityLoop::end_native_drag(Tick& t) {
  if (!t.native_drag || t.released_drag || arbiter_.dragging()) return;
  if (app_.platform().input.button_down(0)) return;
  // Window geometry is read on the main thread.
  lib::AppHandle app = app_;
  // The main thread is asked before the lock is taken, so the loop does not wait for it while
  // holding the lock. No answer and no position both end as an empty value, and the drag is still
  // finished, without a drop point.
  auto position =
      call_on_main_thread<std::optional<std::pair<double, double>>>(app, *outbox_, [app]() mutable { return lib::pet_logical_position(app); })
          .value_or(std::nullopt);
  auto activity = app_.state().activity.lock();
  if (activity.poisoned()) activity_lock_poisoned();
  // Checked again because the drag may have ended or the generation moved on during that wait.
  if (!generation_unchanged(t) || !activity->native_drag_active()) return;
  std::optional<DropPosition> drop;
  if (position) drop = DropPosition{position->first, position->second};
  activity->finish_drag(drop);
}

}  // namespace kivo::companion_activity
