// The loop's look at the frontmost application: when to probe and with which deadline, the
// target's identity and the samples' target change, the perch probes on a copy of the perch
// controller (never under the activity lock), and the process the observer watches.
#include <array>
#include <utility>

#include "app/loop/activity_loop.hpp"
#include "app/loop/availability.hpp"
#include "app/loop/loop_tick.hpp"
#include "platform/accessibility.hpp"

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;

// Re-probes after a click outside the pet, measured from the click.
constexpr std::array<std::chrono::milliseconds, 5> kClickProbeDelays{45ms, 165ms, 380ms, 760ms, 1280ms};

bool identity_changed(const ForegroundIdentity& old_id, const ForegroundIdentity& new_id) {
  if (old_id.pid.has_value() != new_id.pid.has_value()) return true;
  if (old_id.pid && *old_id.pid != *new_id.pid) return true;
  return old_id.window != new_id.window;
}

}  // namespace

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

// What one probe chain found. The chain runs on the probe thread: the foreground read, the
// identity step (under the activity lock, between reads), the tree switch for a new process, the
// perch probes on a copy of the controller and the focused-editable probe.
struct ActivityLoop::ProbeResult {
  bool rim_check = false;  // only the foreground read of a rim drag
  std::uint64_t generation_value = 0;
  bool slow = false;
  std::optional<ForegroundReading> reading;
  bool target_changed = false;
  std::unique_ptr<PerchHooks> base;    // the controller when the copy was taken
  std::unique_ptr<PerchHooks> probed;  // the copy the probes worked on; none when they expired
  bool has_focused_editable = false;
  std::any focused_editable;
};

// During a rim drag the foreground is looked at on the probe thread like every other probe; a
// later tick takes the answer (apply_rim_check).
void ActivityLoop::rim_drag_probe(Tick& t) {
  if (!t.rim_drag || probes_->in_flight()) return;
  ProbeTick probe{t.cls.now, t.cls.now, t.cls.slow, t.cls.clipboard, false, false, false, false, t.generation, t.generation_value};
  const support::Instant deadline = clock_.now() + 35ms;
  std::shared_ptr<ForegroundProbing> probing = hooks_.probing;
  probes_->start([probing, probe, deadline] {
    auto r = std::make_shared<ProbeResult>();
    r->rim_check = true;
    r->generation_value = probe.generation_value;
    r->reading = probing->read_foreground(probe, deadline);
    return r;
  });
}

// The user left the window under the rim (no foreign application in front, or this program):
// the rim drag goes on as a free drag.
void ActivityLoop::apply_rim_check(const ProbeResult& r) {
  if (!r.reading || (r.reading->pid && !r.reading->own_process)) return;
  auto activity = app_.state().activity.lock();
  if (activity.poisoned() || !activity->perch().rim_drag()) return;
  activity->perch().abandon_rim_drag();
  if (activity->companion_enabled()) activity->interrupt("drag");
  activity->sync_perching_flag(clock_.now());
}

void ActivityLoop::start_probe(Tick& t, const ProbeTick& probe, support::Instant deadline, bool extra_geometry,
                               bool geometry_dirty, bool here) {
  // Copies only: a probe stuck in a hung application may outlive this tick, even this loop.
  lib::AppHandle app = app_;
  std::shared_ptr<ForegroundProbing> probing = hooks_.probing;
  support::Clock* clock = &clock_;
  const bool started_typing = t.started_typing;
  const bool extra_click = t.extra_click_probe;
  probes_->start([app, probing, clock, probe, deadline, extra_geometry, geometry_dirty, started_typing,
                  extra_click]() mutable {
    // One chain asks the other application each thing once (the focused element's role serves
    // the secure-field check, the perch probes and the magic probe alike).
    platform::AxSnapshot snapshot;
    auto r = std::make_shared<ProbeResult>();
    r->generation_value = probe.generation_value;
    r->slow = probe.slow;
    r->reading = probing->read_foreground(probe, deadline);
    if (!r->reading || r->reading->secure || r->reading->own_process) return r;

    bool new_process = false;
    {
      auto activity = app.state().activity.lock();
      if (activity.poisoned()) activity_lock_poisoned();
      if (r->reading->pid && activity->last_foreground_pid != r->reading->pid) {
        new_process = true;
        activity->last_foreground_pid = r->reading->pid;
      }
      if (r->reading->pid && r->reading->window) activity->last_external_pid = r->reading->pid;
      if (probe.generation->load() == probe.generation_value && activity->sensing_active()) {
        if (probe.slow || extra_click) {
          const ForegroundIdentity identity{r->reading->pid, r->reading->window};
          if (activity->foreground_identity && identity_changed(*activity->foreground_identity, identity)) {
            r->target_changed = true;
            activity->keys_since_sample = 0;
          }
          activity->foreground_identity = identity;
        }
        r->base = activity->perch().clone();
      }
    }
    // The second copy is made after the lock is let go: the loop waits for that lock every tick.
    if (r->base) r->probed = r->base->clone();

    if (new_process) probing->prepare_new_process(*r->reading->pid, probe, deadline);
    if (r->probed) {
      const bool fast_rim_only =
          extra_geometry && !started_typing && !probe.slow && !extra_click && !r->target_changed;
      if (!probing->observe(*r->probed, probe, fast_rim_only, r->target_changed, geometry_dirty, deadline))
        r->probed.reset();
    }
    if (probe.slow) {
      bool magic_enabled = true;
      {
        auto prefs = app.state().preferences.lock();
        if (!prefs.poisoned()) magic_enabled = prefs->magicOptimize.enabled;
      }
      if (magic_enabled) {
        r->focused_editable = probing->probe_focused_editable(probe, clock->now() + 120ms);
        r->has_focused_editable = true;
      }
    }
    return r;
  }, here);
}

void ActivityLoop::start_deferred_probe(Tick& t) {
  if (!t.chain_to_start) return;
  const Tick::ChainToStart chain = *t.chain_to_start;
  t.chain_to_start.reset();
  if (!generation_unchanged(t)) return;  // the tick's end voided the chain's permit
  const support::Instant deadline = clock_.now() + (chain.long_deadline ? 220ms : 45ms);
  start_probe(t, chain.probe, deadline, chain.extra_geometry, chain.geometry_dirty, false);
}

void ActivityLoop::apply_probe(Tick& t, ProbeResult& r) {
  if (r.rim_check) {
    apply_rim_check(r);
    return;
  }
  if (r.reading && r.reading->secure) {
    t.availability = Availability::Blocked;
  } else {
    t.target = r.reading;
  }
  t.probe_missing = !r.reading && r.slow;
  t.target_changed = r.target_changed;
  if (r.target_changed) target_changed_since_sample_ = true;
  if (r.has_focused_editable) pending_focused_editable_ = std::move(r.focused_editable);

  auto activity = app_.state().activity.lock();
  if (activity.poisoned()) activity_lock_poisoned();
  // Anything that changed the controller from outside the loop since the copy was taken voids it.
  const bool current = t.generation->load() == r.generation_value && generation_unchanged(t);
  if (!current || !activity->sensing_active()) return;
  if (t.availability == Availability::Blocked) {
    activity->interrupt("disabled");
  } else if (t.target && t.target->own_process) {
    activity->pause_sensing_for_optimizer(t.now2);
  } else if (r.probed) {
    // A quick chain answered on the tick that took a thread's answer adds to that one's copy.
    if (!t.perch_copy) t.perch_copy = activity->perch().clone();
    hooks_.probing->adopt_probe(t.perch_copy, *r.base, *r.probed);
  }
}

void ActivityLoop::probe_step(Tick& t) {
  lib::SharedAppState& st = app_.state();
  ForegroundProbing& probing = *hooks_.probing;
  if (t.tick_keys > 0) {
    last_typing_ = t.now2;
    keys_since_probe_ = true;
  }
  const std::uint64_t geometry_seq = probing.geometry_sequence();
  const bool geometry_dirty = geometry_seq != last_geometry_seq_;
  last_geometry_seq_ = geometry_seq;
  const bool typed_recently = last_typing_ && support::elapsed_between(*last_typing_, t.cls.now) <= 380ms;
  const bool extra_geometry = t.perched && !t.started_typing && !t.cls.slow &&
                              (geometry_dirty || (typed_recently && support::elapsed_between(last_extra_probe_, t.now2) >= 32ms));

  // A probe tells the controller whether the user typed since the previous probe, not only on its
  // own tick: keys land on a slow tick's 8 ms only by chance, and continuous typing (no pause that
  // counts as a start) would otherwise wait seconds for a slow probe that saw them.
  const bool typed = t.tick_keys > 0 || (keys_since_probe_ && typed_recently);
  ProbeTick probe{t.cls.now,      t.now2,           t.cls.slow, t.cls.clipboard,   t.extra_click_probe,
                  extra_geometry, t.started_typing, typed,      t.generation,      t.generation_value};
  const bool long_deadline = t.started_typing || t.cls.slow || t.extra_click_probe;
  // The answer of a chain that finished since the last tick first: a finished chain waiting to be
  // taken must not keep this tick from starting the next one.
  if (auto done = probes_->take()) apply_probe(t, **done);
  // One chain at a time: while one is out, this tick's wish to look is dropped, as a tick whose
  // probe expired would be.
  if ((long_deadline || extra_geometry) && t.available() && generation_unchanged(t) && !probes_->in_flight()) {
    t.probe_ran = true;
    if (extra_geometry) last_extra_probe_ = t.now2;
    keys_since_probe_ = false;
    // A short chain wakes no thread and is answered at once.
    const bool here = !probing.foreign_front() || !probing.front_readable();
    if (here || !probes_->threaded()) {
      start_probe(t, probe, clock_.now() + (long_deadline ? 220ms : 45ms), extra_geometry, geometry_dirty, true);
      if (auto done = probes_->take()) apply_probe(t, **done);
    } else {
      // The thread copies the perch controller: it starts after this tick's end has put the last
      // chain's findings into it, so that no chain works from a controller without them.
      t.chain_to_start = Tick::ChainToStart{probe, long_deadline, extra_geometry, geometry_dirty};
    }
  }
  t.probe_pending = probes_->in_flight() || t.chain_to_start.has_value();
  if (t.cls.slow) {
    t.focused_editable = std::move(pending_focused_editable_);
    pending_focused_editable_.reset();
    t.sample_target_changed = std::exchange(target_changed_since_sample_, false);
  }

  {
    auto activity = st.activity.lock();
    if (activity.poisoned()) activity_lock_poisoned();
    if (generation_unchanged(t) && activity->sensing_active() && t.tick_keys > 0 && !t.target_changed)
      activity->add_keys_since_sample(t.tick_keys);
  }

  std::optional<std::int32_t> watched;
  {
    auto activity = st.activity.lock();
    if (activity.poisoned()) activity_lock_poisoned();
    if (activity->companion_enabled() && activity->sensing_active() && activity->perch().perched())
      watched = activity->last_foreground_pid;
  }
  probing.set_watched_pid(watched);
}

}  // namespace kivo::companion_activity
