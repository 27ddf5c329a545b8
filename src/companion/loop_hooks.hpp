#pragma once
// What the activity loop asks of the subsystems that join it later: the Accessibility side of
// perching (foreground reading, the perch probes on the controller's copy, the observer's watched
// process) and the magic optimizer's two hooks. The defaults do nothing, so the loop runs with
// neither.
#include <any>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "companion/perch_hooks.hpp"
#include "support/clock.hpp"
#include "support/json_value.hpp"

namespace kivo::companion_activity {

enum class Availability : std::uint8_t { Available = 0, Paused = 1, Blocked = 2 };

// The tick as the probes see it. A probe result is valid only while the generation still has
// `generation_value` and the deadline it was given has not passed.
struct ProbeTick {
  support::Instant now;
  support::Instant now2;
  bool slow = false;
  bool clipboard = false;
  bool extra_click_probe = false;
  bool extra_geometry_probe = false;
  bool started_typing = false;
  bool counted_keys = false;
  GenerationHandle generation;
  std::uint64_t generation_value = 0;
};

// The parts of the foreground target the loop uses.
struct ForegroundReading {
  std::optional<std::int32_t> pid;
  std::optional<std::uint32_t> window;
  bool own_process = false;
  bool secure = false;  // a secure text field has focus
};

class ForegroundProbing {
 public:
  virtual ~ForegroundProbing() = default;
  // The observer's geometry counter; the loop only compares it with the last value it saw.
  virtual std::uint64_t geometry_sequence() { return 0; }
  // Whether another application may be in front, answered without asking it: false when this
  // program or nothing is in front, and a probe chain then ends after the foreground read.
  virtual bool foreign_front() { return true; }
  // Whether the last look at a foreign front could read it out of process at all; when it could
  // not, the chain is short as well and wakes no thread until a look finds otherwise.
  virtual bool front_readable() { return true; }
  // The foreground target read under a permit; none when the permit expired. The implementation
  // keeps the full target for the observe call of the same tick.
  virtual std::optional<ForegroundReading> read_foreground(const ProbeTick&, support::Instant) { return std::nullopt; }
  // A process seen for the first time: ask it to expose its Accessibility tree.
  virtual void prepare_new_process(std::int32_t, const ProbeTick&, support::Instant) {}
  // The perch probes on the controller's copy: the fast rim update or the full observation.
  // False when the permit expired (the copy is then dropped).
  virtual bool observe(PerchHooks&, const ProbeTick&, bool /*fast_rim_only*/, bool /*target_changed*/,
                       bool /*geometry_dirty*/, support::Instant) {
    return true;
  }
  // A probe ran on `probed`, a copy of the controller as it was (`base`); `live` is a fresh copy of
  // the controller the loop kept ticking meanwhile. The default takes the probed copy whole.
  virtual void adopt_probe(std::unique_ptr<PerchHooks>& live, const PerchHooks& /*base*/, const PerchHooks& probed) {
    live = probed.clone();
  }
  // The focused editable field for the magic optimizer (opaque to the loop).
  virtual std::any probe_focused_editable(const ProbeTick&, support::Instant) { return {}; }
  // The process the Accessibility observer watches; repeats are cheap.
  virtual void set_watched_pid(std::optional<std::int32_t>) {}
  // A drag re-perched the pet: the per-application rim positions are saved off the loop.
  virtual void persist_rim_ratios(std::map<std::string, double>) {}
};

enum class MagicOutcomeKind : std::uint8_t { Nothing, State, Suggestion, AutoMuted };

struct MagicLoopOutcome {
  MagicOutcomeKind kind = MagicOutcomeKind::Nothing;
  json::Value payload;   // the magic state payload (State, Suggestion, AutoMuted)
  std::string app_name;  // AutoMuted
  bool phase_idle = true;
};

// The statistics the loop asks to count (saved off the loop's thread).
enum class MagicStat : std::uint8_t { Exposures, AutoMuted };

class MagicLoopHooks {
 public:
  virtual ~MagicLoopHooks() = default;
  // A tick counted keys.
  virtual MagicLoopOutcome on_fast_keystroke(support::Instant, const std::string& /*shortcut*/, bool /*english*/) {
    return {};
  }
  // Every slow tick; `focused_editable` is what the probes found (may be empty).
  virtual MagicLoopOutcome on_probe_tick(const std::any& /*focused_editable*/, std::uint64_t /*idle_ms*/, bool /*live*/,
                                         bool /*panel_visible*/, bool /*english*/, support::Instant) {
    return {};
  }
  // Counts a statistic and saves the preferences; runs on a background task.
  virtual void count_stat(MagicStat) {}
  // The magic bubble over the pet was clicked (on the main thread).
  virtual void bubble_clicked() {}
  // The state as it stands now (on the main thread); none without a magic optimizer.
  virtual std::optional<json::Value> current_state() { return std::nullopt; }
};

struct LoopHooks {
  std::shared_ptr<ForegroundProbing> probing = std::make_shared<ForegroundProbing>();
  // Probes of other applications run on a thread of their own, so a hung application never
  // holds up a tick; off, they run inside the tick (deterministic tests).
  bool probe_thread = true;
  std::shared_ptr<MagicLoopHooks> magic = std::make_shared<MagicLoopHooks>();
};

}  // namespace kivo::companion_activity
