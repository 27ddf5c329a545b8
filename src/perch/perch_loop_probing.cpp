/*
 * Runs the activity loop's Accessibility probes, each under a permit made from the tick and the
 * loop's deadline. read_foreground has to come first in a tick, because it stores the full
 * foreground snapshot that observe and probe_focused_editable work from; without a snapshot both
 * return before probing. observe changes a copy of the perch hooks, and adopt_probe later folds
 * those changes into the live hooks.
 */
#include "perch/perch_loop_probing.hpp"

#include "perch/perch_hooks_adapter.hpp"

namespace kivo::window_perch {
namespace {

ObservationPermit permit_of(const companion_activity::ProbeTick& tick) {
  return ObservationPermit(tick.generation, tick.generation_value);
}

}  // namespace

PerchLoopProbing::PerchLoopProbing(const platform::Platform& platform)
    : clock_(platform.clock()), workspace_(platform.workspace), own_pid_(platform.process.pid()), probes_(platform) {}

// An absent or non-positive pid counts as not foreign, just like this program's own pid.
bool PerchLoopProbing::foreign_front() {
  // The workspace keeps the front process from the desktop's events: asking costs no request.
  auto pid = workspace_.frontmost_pid();
  return pid && *pid > 0 && *pid != own_pid_;
}

std::optional<companion_activity::ForegroundReading> PerchLoopProbing::read_foreground(
    const companion_activity::ProbeTick& tick, support::Instant deadline) {
  // The probe writes through a plain bool pointer, so the atomic goes through a local. It starts
  // from the old value, which therefore survives a probe that never writes it.
  bool readable = front_readable_.load();
  // The member is overwritten even when the probe yields nothing, so later probes of the tick
  // cannot work from an older snapshot.
  foreground_ = permit_of(tick).probe(clock_, deadline, [&] { return probes_.read_foreground(&readable); });
  front_readable_.store(readable);
  if (!foreground_) return std::nullopt;
  return companion_activity::ForegroundReading{foreground_->frontmost_pid, foreground_->window_number(),
                                               foreground_->own_app_frontmost, foreground_->secure_field};
}

void PerchLoopProbing::prepare_new_process(std::int32_t pid, const companion_activity::ProbeTick& tick,
                                           support::Instant deadline) {
  (void)permit_of(tick).probe(clock_, deadline, [&] {
    probes_.expose_tree_of(pid);
    return true;
  });
}

bool PerchLoopProbing::observe(companion_activity::PerchHooks& copy, const companion_activity::ProbeTick& tick,
                               bool fast_rim_only, bool target_changed, bool geometry_dirty,
                               support::Instant deadline) {
  auto* perch = dynamic_cast<ControllerPerch*>(&copy);
  if (!perch || !foreground_) return false;
  PerchController& pc = perch->controller();
  const ForegroundTarget& fg = *foreground_;
  auto done = permit_of(tick).probe(clock_, deadline, [&] {
    if (fast_rim_only)
      pc.observe_fast_rim(probes_.detector(), fg, tick.now2, tick.counted_keys, geometry_dirty);
    else
      pc.observe_frame(probes_.detector(), fg, tick.now2, tick.counted_keys, tick.slow, tick.clipboard,
                       target_changed);
    return true;
  });
  return done.has_value();
}

void PerchLoopProbing::adopt_probe(std::unique_ptr<companion_activity::PerchHooks>& live,
                                   const companion_activity::PerchHooks& base,
                                   const companion_activity::PerchHooks& probed) {
  auto* now = dynamic_cast<ControllerPerch*>(live.get());
  auto* was = dynamic_cast<const ControllerPerch*>(&base);
  auto* found = dynamic_cast<const ControllerPerch*>(&probed);
  // The three-way merge needs a controller on all three sides. If one is of another kind, the live
  // hooks are replaced whole by a clone of the probed ones.
  if (!now || !was || !found) {
    live = probed.clone();
    return;
  }
  // The loop went on stepping the flight and noting input while the probe ran.
  now->controller().merge_probe(was->controller(), found->controller());
}

std::any PerchLoopProbing::probe_focused_editable(const companion_activity::ProbeTick& tick,
                                                  support::Instant deadline) {
  if (!foreground_) return {};
  const ForegroundTarget fg = *foreground_;
  auto probe = permit_of(tick).probe(clock_, deadline, [&] { return probes_.probe_focused_editable(fg); });
  if (!probe) return {};
  return *probe;
}

void PerchLoopProbing::set_watched_pid(std::optional<std::int32_t> pid) {
  // The flag says whether a process is watched; the 0 is only a filler for an absent pid.
  probes_.observer().set_watched_perch_pid(pid.has_value(), pid.value_or(0));
}

}  // namespace kivo::window_perch
