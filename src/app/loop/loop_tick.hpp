#pragma once
// The values of one tick of the activity loop, shared by the files that make up its steps.
#include <any>
#include <memory>
#include <optional>

#include "app/loop/activity_loop.hpp"

namespace kivo::companion_activity {

struct ActivityLoop::Tick {
  TickClass cls;
  support::Instant now2;
  GenerationHandle generation;
  std::uint64_t generation_value = 0;
  bool enabled = false;
  bool sensing = false;
  bool native_drag = false;  // at the start of the tick: a native-drag tick
  bool perched = false;
  bool rim_drag = false;
  std::optional<PetPoint> perch_position;
  std::optional<PetPoint> pet;
  bool interactive = false;
  bool released_drag = false;
  bool extra_click_probe = false;
  std::optional<Availability> availability;
  std::optional<input_sensor::KeyCounterSample> key_sample;
  std::optional<input_sensor::PointerCounterSample> pointer_sample;
  std::optional<std::int64_t> clipboard_count;
  std::uint32_t tick_keys = 0;
  bool started_typing = false;
  bool target_changed = false;         // a probe that came back on this tick saw a new target
  bool sample_target_changed = false;  // slow ticks: a new target was seen since the last sample
  bool probe_ran = false;
  // A chain for the probe thread, started once the tick has put the last chain's answer in place.
  struct ChainToStart {
    ProbeTick probe;
    bool long_deadline = false;
    bool extra_geometry = false;
    bool geometry_dirty = false;
  };
  std::optional<ChainToStart> chain_to_start;
  bool probe_pending = false;   // a probe started on an earlier or this tick has not come back
  bool probe_missing = false;   // a probe that came back found no foreground
  std::optional<ForegroundReading> target;
  std::unique_ptr<PerchHooks> perch_copy;
  std::any focused_editable;
  std::optional<Availability> end_availability;
  std::optional<PointerSnapshot> pointer;

  double dt_seconds() const { return std::chrono::duration<double>(cls.dt).count(); }
  bool available() const { return availability == Availability::Available; }
};

[[noreturn]] void activity_lock_poisoned();

}  // namespace kivo::companion_activity
