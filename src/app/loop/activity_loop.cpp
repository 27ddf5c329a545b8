/*
 * Runs each tick as a fixed sequence of steps that hand their findings on in one Tick value. The
 * start of the tick copies what it needs from the shared activity under its lock; later steps
 * retake that lock for a short time, so the activity can change between them. The generation
 * copied at the start is therefore compared again before readings are applied. Results leave
 * through the outbox and the audio channel, and slow ticks add a sample.
 */
#include "app/loop/activity_loop.hpp"

#include <algorithm>
#include <limits>

#include "audio/audio_command.hpp"
#include "app/loop/availability.hpp"
#include "app/loop/loop_tick.hpp"
#include "support/fatal.hpp"

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;

// Adds in 64 bits, where two 32-bit values cannot wrap, then caps the result: 4294967295 + 1 stays
// 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void activity_lock_poisoned() { support::fatal("the companion activity lock is poisoned"); }

// Members are initialised in the order the header declares them: clock_ comes from app_, and
// ticks_ and the time stamps read clock_. Moving those declarations could read a member before it
// is set.
ActivityLoop::ActivityLoop(lib::AppHandle app, std::shared_ptr<PetOutbox> outbox, LoopHooks hooks)
    : app_(std::move(app)),
      outbox_(std::move(outbox)),
      hooks_(std::move(hooks)),
      clock_(app_.platform().clock()),
      ticks_(clock_.now(), clock_.wall_now()),
      last_state_step_(clock_.now()),
      last_extra_probe_(clock_.now()),
      probes_(std::make_unique<window_perch::ProbeRunner<std::shared_ptr<ProbeResult>>>(hooks_.probe_thread)) {}

void ActivityLoop::set_probe_listener(std::function<void()> listener) { probes_->set_on_done(std::move(listener)); }

// False once the live counter differs from the value copied at the start of the tick; what the
// tick gathered then belongs to an earlier state and is not applied.
bool ActivityLoop::generation_unchanged(const Tick& t) const { return t.generation->load() == t.generation_value; }

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t ActivityLoop::observed_at_ms() const {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(clock_.unix_ms_now(), 0));
}

void ActivityLoop::send_cue(const audio_engine::SfxCue& cue) { (void)app_.state().audio_tx.send(audio_engine::Cue{cue}); }

// A visible optimizer panel answers without the controller lock, and a poisoned lock counts as not
// busy. flight_and_stroll calls this with the activity lock held, so code that holds the
// controller lock must not wait for the activity lock.
bool ActivityLoop::magic_busy() {
  if (app_.state().optimizer_visible.load(std::memory_order_acquire)) return true;
  auto magic = app_.state().magic_controller.lock();
  if (magic.poisoned()) return false;
  return !magic_optimizer::is_idle(magic->phase());
}

bool ActivityLoop::bubble_shown() {
  auto magic = app_.state().magic_controller.lock();
  if (magic.poisoned()) return false;
  namespace ph = magic_optimizer::phase;
  const auto& phase = magic->phase();
  return std::holds_alternative<ph::SuggestReady>(phase) || std::holds_alternative<ph::AwaitingConsent>(phase) ||
         std::holds_alternative<ph::SuccessUndoable>(phase);
}

// Decides from what the last tick left in the members, plus the age of the last typing: keys
// counted 1.4 s ago still keep the fast pace, at 1.5 s they no longer do.
bool ActivityLoop::wants_fast_ticks() const {
  const support::Instant now = clock_.now();
  const bool typed_recently = last_typing_ && support::elapsed_between(*last_typing_, now) < 1500ms;
  // A flight counts on its own: the return home has no target any more, yet it must glide.
  return arbiter_.pressing() || velocity_.active() || native_drag_ || perched_ || flying_ || stroll_.walking() ||
         gaze_.gazing() || gaze_.shaking() || outside_press_.has_value() || external_click_.has_value() ||
         typed_recently;
}

void ActivityLoop::tick() {
  Tick t;
  t.cls = ticks_.classify(clock_.now(), clock_.wall_now());
  lib::SharedAppState& st = app_.state();

  {
    auto activity = st.activity.lock();
    if (activity.poisoned()) activity_lock_poisoned();
    // Interrupting comes before the copies below, so the tick starts from the state after the
    // interruption.
    if (t.cls.gap && activity->sensing_active()) activity->interrupt("focus");
    t.generation = activity->generation_counter();
    t.generation_value = activity->generation();
    t.enabled = activity->companion_enabled();
    t.sensing = activity->sensing_active();
    t.native_drag = activity->native_drag_active();
    t.perch_position = activity->perch().position();
    t.perched = activity->perch().perched();
    t.rim_drag = activity->perch().rim_drag();
  }
  {
    auto pos = st.pet_logical_pos.lock();
    if (!pos.poisoned() && *pos) t.pet = PetPoint{(*pos)->x, (*pos)->y};
  }
  // The perch's own position is only the fallback, used when the shared one is unset or its lock
  // is poisoned.
  if (!t.pet) t.pet = t.perch_position;

  provenance_step(t);
  pointer_step(t);
  click_schedule_step(t);
  availability_step(t);
  read_sensor_inputs(t);
  sensing_and_keys_step(t);
  // By now sensing_and_keys_step has released the activity lock, which this hook takes again
  // itself.
  if (t.tick_keys > 0) magic_keystroke_hook(t);
  probe_step(t);
  end_of_tick(t);
  start_deferred_probe(t);

  // Kept for wants_fast_ticks and wants_key_wakes, which are asked between ticks when this Tick is
  // gone.
  perched_ = t.perched;
  native_drag_ = t.native_drag;
}

void ActivityLoop::provenance_step(Tick& t) {
  const auto [hardware, synthetic] = provenance_.poll(app_.platform().input);
  if (hardware == 0 && synthetic == 0) return;
  const bool busy = magic_busy();
  auto activity = app_.state().activity.lock();
  if (activity.poisoned()) return;
  // Real input wins: a poll with 3 hardware and 2 synthetic events notes only the hardware.
  // Synthetic events alone are ignored while the optimizer is busy.
  if (hardware > 0)
    activity->perch().note_real_input(t.cls.now);
  else if (!busy)
    (void)activity->perch().note_synthetic_agent_pulses(synthetic, t.cls.now);
}

void ActivityLoop::availability_step(Tick& t) {
  // A native drag replaces the availability check altogether; its slow ticks only probe the rim.
  if (t.native_drag) {
    if (t.cls.slow) rim_drag_probe(t);
    return;
  }
  if (t.cls.gap || !t.enabled) return;
  // A slow tick always ends with a sample for the drain, which can carry the refresh; a click's
  // extra probe wants the facts at once.
  if (t.cls.slow && !t.extra_click_probe)
    t.availability = availability_.check(app_, true, outbox_.get());
  else if (t.extra_click_probe)
    t.availability = availability_.check(app_, true);
  else if (t.cls.fast && t.sensing)
    t.availability = availability_.check(app_, false);
}

// Takes a fresh time, since the steps before may have lasted a while, and the steps after measure
// from it. Each counter is read at its own pace, and none is read if the generation has moved on.
void ActivityLoop::read_sensor_inputs(Tick& t) {
  t.now2 = clock_.now();
  if (t.available() && generation_unchanged(t)) {
    platform::InputState& input = app_.platform().input;
    if (t.cls.fast) t.key_sample = input_sensor::read_key_counter_sample(input);
    if (t.cls.slow) t.pointer_sample = input_sensor::read_pointer_counters(input);
    if (t.cls.clipboard) t.clipboard_count = app_.platform().pasteboard.change_count();
  }
  if (t.cls.fast) ticks_.mark_fast(t.now2);
}

void ActivityLoop::sensing_and_keys_step(Tick& t) {
  auto activity = app_.state().activity.lock();
  if (activity.poisoned()) activity_lock_poisoned();
  // Compares the tick's starting times with the clocks as they are now, which catches a gap that
  // opened during this tick; the check in tick() covers only the time before it.
  if (is_gap(t.cls.now, t.cls.wall, clock_.now(), clock_.wall_now()) && activity->sensing_active())
    activity->interrupt("focus");
  if (generation_unchanged(t)) {
    const bool sensing = activity->sensing_active();
    if (!sensing && t.availability == Availability::Available) {
      activity->start_sensing(t.now2);
    } else if (sensing && t.availability == Availability::Paused) {
      activity->pause_sensing_for_optimizer(t.now2);
    } else if (sensing && t.availability == Availability::Blocked) {
      activity->interrupt("disabled");
    }
  }
  // Asked again because a transition just above may have changed the generation or stopped
  // sensing; the key samples must not be applied then.
  if (generation_unchanged(t) && activity->sensing_active() && t.available()) keys_and_strikes(t, *activity);
}

void ActivityLoop::keys_and_strikes(Tick& t, CompanionActivity& activity) {
  input_sensor::KeystrokeSensor& sensor = activity.sensor();
  // Must be read before this tick's keys are recorded: started_typing asks how long the quiet
  // lasted before them.
  const std::uint64_t idle_before = sensor.idle_ms(t.now2);
  const std::uint32_t pulses = activity.take_page_pulses();
  sensor.record_pulses(pulses, t.now2);
  const std::uint32_t delta = sensor.tick_fast_45ms(t.key_sample, t.now2);
  const std::uint32_t total = saturating_add(delta, pulses);
  if (total > 0) {
    activity.perch().note_typing_engagement(t.now2);
    const std::uint64_t at = observed_at_ms();
    ++activity.strike_seq;
    // The number is raised first, so the strike and its sound cue carry the same one.
    input_sensor::KeyStrikeEvent strike = sensor.desktop_strike(activity.strike_seq);
    if (t.perched) strike.state = input_sensor::BaseActivityState::Peeking;
    // Tells sample_step that these keys already had their sound, so it does not send a second cue
    // for them.
    activity.strike_since_sample = true;
    // On slow ticks the page gets the strike with the sample instead.
    if (!t.cls.slow) outbox_->fast_strike(strike, at);
    // The cap comes before the narrowing to 8 bits: 256 keys give 4, where a bare cast would give
    // 0.
    send_cue(audio_engine::KeyStrike{static_cast<std::uint8_t>(std::min<std::uint32_t>(total, 4)), t.perched, false,
                                     activity.strike_seq});
  }
  if (t.cls.slow) sensor.apply_pointer(t.pointer_sample, t.now2);
  t.started_typing = total > 0 && idle_before > 1200 && !t.perched;
  t.tick_keys = total;
}

void ActivityLoop::magic_keystroke_hook(Tick& t) {
  lib::SharedAppState& st = app_.state();
  // Used as it stands when the preferences lock is poisoned.
  std::string shortcut = "Alt+E";
  {
    auto prefs = st.preferences.lock();
    if (!prefs.poisoned()) shortcut = prefs->magicOptimize.shortcut;
  }
  const bool english = st.ui_locale_en.load(std::memory_order_acquire);
  MagicLoopOutcome outcome = hooks_.magic->on_fast_keystroke(t.now2, shortcut, english);
  if (outcome.kind != MagicOutcomeKind::Nothing) {
    {
      auto activity = st.activity.lock();
      if (!activity.poisoned()) activity->perch().set_magic_cast_active(!outcome.phase_idle, t.now2);
    }
    outbox_->magic_state(std::move(outcome.payload));
    if (outcome.kind == MagicOutcomeKind::AutoMuted) {
      // Saving writes a file: never inside the tick.
      auto magic = hooks_.magic;
      // The job holds its own copy of the hook and does not capture this, so it needs nothing from
      // the loop when it runs later.
      app_.platform().scheduler.spawn_blocking([magic] { magic->count_stat(MagicStat::AutoMuted); });
    }
  }
  last_typing_ = t.now2;
}

// Settles the perch under a single hold of the activity lock, then sends the sample and steps the
// motion from that settled state. Losing availability or meeting a gap takes the place of the
// perch update for this tick.
void ActivityLoop::end_of_tick(Tick& t) {
  lib::SharedAppState& st = app_.state();
  std::optional<GuardedPosition> guarded;
  {
    auto activity = st.activity.lock();
    if (activity.poisoned()) activity_lock_poisoned();
    if (activity->sensing_active() && generation_unchanged(t)) {
      if (t.end_availability == Availability::Paused) {
        activity->pause_sensing_for_optimizer(t.now2);
      } else if (t.end_availability == Availability::Blocked) {
        activity->interrupt("disabled");
      } else if (is_gap(t.cls.now, t.cls.wall, clock_.now(), clock_.wall_now())) {
        activity->interrupt("focus");
      } else {
        if (!t.perch_copy) {
          // A probe still out may yet confirm the target: only a settled miss counts.
          const bool missed = t.probe_missing || ((t.cls.slow || t.target_changed) && !t.target && !t.probe_pending);
          // With a probe pending, an empty target on a slow tick is no miss; probe_missing counts
          // at once.
          if (missed) activity->perch().note_missing_target(t.now2);
        } else {
          // The copy replaces the live perch only here, where sensing is on and the generation
          // still matches.
          activity->swap_perch(std::move(t.perch_copy));
        }
        if (activity->perch().release_due(t.now2)) activity->perch().release_to_home();
        activity->sync_perching_flag(t.now2);
      }
    }
    // A copy that was not swapped in is dropped here, so outdated perch work never reaches the
    // activity.
    t.perch_copy.reset();
    // Read again because the swap or the release above may have changed it.
    t.perched = activity->perch().perched();
    sensing_ = activity->sensing_active();
    if (t.cls.slow) sample_step(t, *activity);
    flight_and_stroll(t, *activity);
  }
}

void ActivityLoop::sample_step(Tick& t, CompanionActivity& activity) {
  const std::uint64_t at = observed_at_ms();
  const bool live = activity.sensing_active() && generation_unchanged(t);
  input_sensor::KeystrokeSensor& sensor = activity.sensor();

  std::optional<input_sensor::ActivitySnapshot> snapshot;
  if (t.cls.clipboard) {
    const double secs = std::chrono::duration<double>(support::elapsed_between(last_state_step_, t.now2)).count();
    // Bounds the step of the state model: after a 10 s sleep it advances 1 s, and two calls close
    // together still advance 0.05 s.
    const float dt = std::clamp(static_cast<float>(secs), 0.05f, 1.0f);
    last_state_step_ = t.now2;
    // Only a live tick advances the state. While sensing under a changed generation the sensor is
    // merely read, and without sensing the page gets an empty snapshot.
    if (live)
      snapshot = sensor.tick_state_450ms(t.clipboard_count, t.now2, dt);
    else if (activity.sensing_active())
      snapshot = sensor.snapshot(t.now2);
    else
      snapshot = input_sensor::empty_snapshot(activity.perch().perched());
  }
  ticks_.finish_slow(clock_.now());

  const std::uint64_t idle_ms = live ? sensor.idle_ms(t.now2) : 0;
  ++activity.sample_seq;
  CompanionSample sample;
  sample.seq = activity.sample_seq;
  sample.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(support::elapsed_between(activity.sample_started_at, t.now2))
          .count());
  sample.count = live ? activity.keys_since_sample : 0;
  sample.idle_ms = idle_ms;
  sample.perched = live && t.perched;
  sample.target_changed = live && t.sample_target_changed;
  sample.enabled = live;
  activity.sample_started_at = t.now2;
  // Cleared even when the tick is not live, so keys from an interrupted stretch do not turn up in
  // the next sample.
  activity.keys_since_sample = 0;

  bool had = std::exchange(activity.strike_since_sample, false);
  std::optional<input_sensor::KeyStrikeEvent> strike;
  if (live) {
    if (sample.count == 0) had = true;
    // A strike goes with the sample if keys came in this very tick, or if counted keys have had no
    // strike since the last sample. With a count of 3 and none in this tick, an earlier fast
    // strike means nothing is sent; without one, both the strike and its cue go out.
    if (!(t.tick_keys == 0 && had)) {
      ++activity.strike_seq;
      strike = sensor.desktop_strike(activity.strike_seq);
      if (t.perched) strike->state = input_sensor::BaseActivityState::Peeking;
      if (!had) send_cue(audio_engine::KeyStrike{1, t.perched, false, activity.strike_seq});
    }
  }
  magic_probe_hook(t, activity, live, idle_ms);
  outbox_->batch(sample, strike, snapshot, at);
}

void ActivityLoop::magic_probe_hook(Tick& t, CompanionActivity& activity, bool live, std::uint64_t idle_ms) {
  lib::SharedAppState& st = app_.state();
  const bool english = st.ui_locale_en.load(std::memory_order_acquire);
  const bool panel_visible = st.optimizer_visible.load(std::memory_order_acquire);
  MagicLoopOutcome outcome = hooks_.magic->on_probe_tick(t.focused_editable, idle_ms, live, panel_visible, english, t.now2);
  // Set before the early return, so a phase that went idle clears the cast flag even when there is
  // nothing to report.
  activity.perch().set_magic_cast_active(!outcome.phase_idle, t.now2);
  if (outcome.kind == MagicOutcomeKind::Nothing) return;
  if (outcome.kind == MagicOutcomeKind::Suggestion) send_cue(audio_engine::MagicSuggest{});
  outbox_->magic_state(std::move(outcome.payload));
  if (outcome.kind == MagicOutcomeKind::State) return;
  // Only suggestions and mutes get this far; a new outcome kind would be counted as AutoMuted
  // unless it is handled above.
  const MagicStat stat = outcome.kind == MagicOutcomeKind::Suggestion ? MagicStat::Exposures : MagicStat::AutoMuted;
  auto magic = hooks_.magic;
  app_.platform().scheduler.spawn_blocking([magic, stat] { magic->count_stat(stat); });
}

void ActivityLoop::flight_and_stroll(Tick& t, CompanionActivity& activity) {
  lib::SharedAppState& st = app_.state();
  PerchHooks& perch = activity.perch();
  // Limits how far one late tick can move the pet: after 2 s without a tick, motion advances by
  // 0.25 s.
  double dt = std::min(t.dt_seconds(), 0.25);
  // A flight that began since the last tick (a command, a focus of the pet, while the loop slept)
  // starts now: the sleep before it is not flight time, or its first step would be the whole way.
  if (!flying_ && perch.flight_in_progress())
    dt = std::min(dt, std::chrono::duration<double>(kFastPeriod).count());
  std::optional<GuardedPosition> guarded;
  std::optional<PetStrollPayload> payload;
  std::optional<PetPoint> flown = perch.step_flight(dt);
  flying_ = perch.flight_in_progress();
  if (flown) {
    guarded = GuardedPosition{activity.generation_counter(), activity.generation(), *flown};
    // A flight overrides walking: the stroll is stepped as not eligible and only its payload is
    // used, so the fixed position and bounds never move the pet.
    payload = stroll_.step(false, dt, 0, 16, 1244, t.now2).payload;
  } else {
    const bool sensing = activity.companion_enabled() && activity.sensing_active();
    StrollConditions c;
    c.sensing = sensing;
    c.pet_on_screen = st.pet_on_screen.load(std::memory_order_acquire);
    c.perched = perch.perched();
    c.dragging = perch.dragging() || arbiter_.dragging();
    c.panel_or_magic_busy = sensing && magic_busy();
    c.flight = perch.flight_in_progress();
    // Subtracting the pet's position turns the pointer into window coordinates: pointer x 950 with
    // the pet at 900 gives 50.
    c.pointer_over_pet = t.interactive && t.pointer && t.pet && in_pet_window(t.pointer->x - t.pet->x, t.pointer->y - t.pet->y);
    c.counted_keys = t.tick_keys > 0;
    c.sensor_idle = activity.sensor().state() == input_sensor::BaseActivityState::Idle;
    c.idle_ms = sensing ? activity.sensor().idle_ms(t.now2) : 0;
    lib::HorizontalBounds bounds;
    {
      auto b = st.pet_horizontal_bounds.lock();
      if (!b.poisoned()) bounds = *b;
    }
    const auto position = perch.position();
    const double x = position ? position->x : 900.0;
    StrollStep step = stroll_.step(stroll_eligible(c), dt, x, bounds.min_x, bounds.max_x, t.now2);
    payload = step.payload;
    if (step.new_x && position && !perch.perched() && !perch.dragging() && !perch.flight_in_progress()) {
      perch.stroll_to(*step.new_x);
      const PetPoint moved{*step.new_x, perch.position().value_or(*position).y};
      {
        auto pos = st.pet_logical_pos.lock();
        // Stored at once, because the next tick takes the pet's place from here before it asks the
        // perch.
        if (!pos.poisoned()) *pos = lib::LogicalPos{moved.x, moved.y};
      }
      // Carries the current generation and its counter, so the position can be checked against
      // later changes when it is taken up.
      guarded = GuardedPosition{activity.generation_counter(), activity.generation(), moved};
    }
  }
  if (payload) outbox_->stroll(*payload);
  if (guarded) outbox_->set_guarded_position(std::move(*guarded));
}

}  // namespace kivo::companion_activity
