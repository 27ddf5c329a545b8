// The loop's look at the frontmost application: when to probe and with which deadline, the
// target's identity and the samples' target change, the perch probes on a copy of the perch
// controller (never under the activity lock), and the process the observer watches.
#include <array>

#include "companion/loop/activity_loop.hpp"
#include "companion/loop/availability.hpp"
#include "companion/loop/loop_tick.hpp"

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;

// Re-probes after a click outside the pet, measured from the click.
constexpr std::array<std::chrono::milliseconds, 5> kClickProbeDelays{45ms, 165ms, 380ms, 760ms, 1280ms};

// The presence test comes first so that both pids have values when they are dereferenced. Windows
// are compared as optionals, so gaining or losing one is a change: pid 10 with window 5 differs
// from pid 10 with none.
bool identity_changed(const ForegroundIdentity& old_id, const ForegroundIdentity& new_id) {
  if (old_id.pid.has_value() != new_id.pid.has_value()) return true;
  if (old_id.pid && *old_id.pid != *new_id.pid) return true;
  return old_id.window != new_id.window;
}

}  // namespace

// Fires at most one probe a tick and moves the index on each time. If the first tick after a click
// comes 400 ms late, it uses the 45 ms entry, and the next two ticks catch up with 165 and 380.
// The fifth probe, or a perched pet, ends the schedule.
void ActivityLoop::click_schedule_step(Tick& t) {
  t.extra_click_probe = false;
  if (t.perched) {
    external_click_.reset();
    return;
  }
  if (!external_click_ || probe_index_ >= kClickProbeDelays.size()) return;
  if (support::elapsed_between(*external_click_, t.cls.now) < kClickProbeDelays[probe_index_]) return;
  t.extra_click_probe = true;
  if (++probe_index_ >= kClickProbeDelays.size()) external_click_.reset();
}

void ActivityLoop::rim_drag_probe(Tick& t) {
  if (!t.rim_drag) return;
  ProbeTick probe{t.cls.now, t.cls.now, t.cls.slow, t.cls.clipboard, false, false, false, false, t.generation, t.generation_value};
  auto reading = hooks_.probing->read_foreground(probe, clock_.now() + 35ms);
  // A read that gave nothing proves nothing, so the rim drag goes on; only a reading with no
  // process, or with this program's own, ends it.
  if (!reading || (reading->pid && !reading->own_process)) return;
  auto activity = app_.state().activity.lock();
  // The lock was not held during the read, so the drag may have ended meanwhile and is checked
  // again.
  if (activity.poisoned() || !activity->perch().rim_drag()) return;
  activity->perch().abandon_rim_drag();
  if (activity->companion_enabled()) activity->interrupt("drag");
  activity->sync_perching_flag(clock_.now());
}

void ActivityLoop::probe_step(Tick& t) {
  lib::SharedAppState& st = app_.state();
  ForegroundProbing& probing = *hooks_.probing;
  if (t.tick_keys > 0) last_typing_ = t.now2;
  const std::uint64_t geometry_seq = probing.geometry_sequence();
  const bool geometry_dirty = geometry_seq != last_geometry_seq_;
  last_geometry_seq_ = geometry_seq;
  const bool typed_recently = last_typing_ && support::elapsed_between(*last_typing_, t.cls.now) <= 380ms;
  // A geometry change asks for a probe at once. Typing asks for one during the 380 ms after the
  // last key, at least 32 ms apart.
  const bool extra_geometry = t.perched && !t.started_typing && !t.cls.slow &&
                              (geometry_dirty || (typed_recently && support::elapsed_between(last_extra_probe_, t.now2) >= 32ms));

  ProbeTick probe{t.cls.now,        t.now2,        t.cls.slow,   t.cls.clipboard,   t.extra_click_probe,
                  extra_geometry,   t.started_typing, t.tick_keys > 0, t.generation, t.generation_value};
  const bool long_deadline = t.started_typing || t.cls.slow || t.extra_click_probe;
  // One deadline covers the foreground read, the new-process step and the observation, so time
  // spent in one is lost to the next.
  const support::Instant deadline = clock_.now() + (long_deadline ? 220ms : 45ms);
  if ((long_deadline || extra_geometry) && t.available() && generation_unchanged(t)) {
    t.probe_ran = true;
    if (extra_geometry) last_extra_probe_ = t.now2;
    auto reading = probing.read_foreground(probe, deadline);
    // A secure reading is not stored as the target; Blocked then leads to the interrupt below.
    if (reading && reading->secure)
      t.availability = Availability::Blocked;
    else
      t.target = reading;
  }

  bool new_process = false;
  {
    auto activity = st.activity.lock();
    if (activity.poisoned()) activity_lock_poisoned();
    if (t.target && t.target->pid && activity->last_foreground_pid != t.target->pid) {
      new_process = true;
      activity->last_foreground_pid = t.target->pid;
    }
    if (t.target && t.target->pid && t.target->window && !t.target->own_process)
      activity->last_external_pid = t.target->pid;
    // The read ran without the lock, so the generation is checked again here. If it moved on, no
    // perch copy is made and the observation is skipped.
    if (generation_unchanged(t) && activity->sensing_active()) {
      if (t.availability == Availability::Blocked) {
        activity->interrupt("disabled");
      } else if (t.target && t.target->own_process) {
        activity->pause_sensing_for_optimizer(t.now2);
      } else {
        if ((t.cls.slow || t.extra_click_probe) && t.target) {
          const ForegroundIdentity identity{t.target->pid, t.target->window};
          // The first identity has nothing to compare with and so is not a change.
          if (activity->foreground_identity && identity_changed(*activity->foreground_identity, identity)) {
            t.target_changed = true;
            // Keys typed into the old target must not count for the new one, and this tick's keys
            // are left out too: with 5 pending and 2 new, the count becomes 0.
            activity->keys_since_sample = 0;
          }
          activity->foreground_identity = identity;
        }
        if (t.tick_keys > 0 && !t.target_changed) activity->add_keys_since_sample(t.tick_keys);
        // The clone lets the probes below run after the lock is released.
        if (t.target) t.perch_copy = activity->perch().clone();
      }
    }
  }

  if (new_process && t.availability != Availability::Blocked) probing.prepare_new_process(*t.target->pid, probe, deadline);
  if (t.perch_copy && t.target) {
    // The fast rim update is enough only when extra geometry is the sole reason for the probe.
    const bool fast_rim_only =
        extra_geometry && !t.started_typing && !t.cls.slow && !t.extra_click_probe && !t.target_changed;
    if (!probing.observe(*t.perch_copy, probe, fast_rim_only, t.target_changed, geometry_dirty, deadline))
      t.perch_copy.reset();
  }
  if (t.cls.slow && t.target) {
    // Stays true when the preferences lock is poisoned.
    bool magic_enabled = true;
    {
      auto prefs = st.preferences.lock();
      if (!prefs.poisoned()) magic_enabled = prefs->magicOptimize.enabled;
    }
    if (magic_enabled) t.focused_editable = probing.probe_focused_editable(probe, clock_.now() + 120ms);
  }

  std::optional<std::int32_t> watched;
  {
    auto activity = st.activity.lock();
    if (activity.poisoned()) activity_lock_poisoned();
    // Asks the live controller, not the probed copy; when it is not perched, the watch is cleared.
    if (activity->companion_enabled() && activity->sensing_active() && activity->perch().perched())
      watched = activity->last_foreground_pid;
  }
  probing.set_watched_pid(watched);

  // Probes that took over 44 ms may have outlived the tick's first availability, so it is read
  // again, with a refresh only on slow ticks.
  if (t.probe_ran && generation_unchanged(t) && support::elapsed_between(t.now2, clock_.now()) > 44ms)
    t.end_availability = availability(app_, *outbox_, t.cls.slow);
}

}  // namespace kivo::companion_activity
