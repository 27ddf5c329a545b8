#pragma once
// What the activity loop asks of perching's Accessibility side, answered by the real probes: the
// foreground read, the tree switch for a new process, the perch probes on the controller's copy,
// the focused-editable probe for the magic optimizer and the observer's watched process. Every
// probe runs under the tick's permit and the deadline the loop gives.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <optional>

#include "companion/loop_hooks.hpp"
#include "perch/perch_probes.hpp"

namespace kivo::window_perch {

class PerchLoopProbing final : public companion_activity::ForegroundProbing {
 public:
  explicit PerchLoopProbing(const platform::Platform& platform);

  std::uint64_t geometry_sequence() override { return probes_.observer().geometry_dirty_seq(); }
  bool foreign_front() override;
  bool front_readable() override { return front_readable_.load(); }
  std::optional<companion_activity::ForegroundReading> read_foreground(const companion_activity::ProbeTick& tick,
                                                                       support::Instant deadline) override;
  void prepare_new_process(std::int32_t pid, const companion_activity::ProbeTick& tick,
                           support::Instant deadline) override;
  bool observe(companion_activity::PerchHooks& copy, const companion_activity::ProbeTick& tick, bool fast_rim_only,
               bool target_changed, bool geometry_dirty, support::Instant deadline) override;
  void adopt_probe(std::unique_ptr<companion_activity::PerchHooks>& live, const companion_activity::PerchHooks& base,
                   const companion_activity::PerchHooks& probed) override;
  std::any probe_focused_editable(const companion_activity::ProbeTick& tick, support::Instant deadline) override;
  void set_watched_pid(std::optional<std::int32_t> pid) override;
  void persist_rim_ratios(std::map<std::string, double> ratios) override {
    if (save_rim_ratios) save_rim_ratios(std::move(ratios));
  }

  // Saves the rim positions in the background (the app shell gives it).
  std::function<void(std::map<std::string, double>)> save_rim_ratios;

  PerchProbes& probes() { return probes_; }

 private:
  support::Clock& clock_;
  platform::Workspace& workspace_;
  int own_pid_;
  PerchProbes probes_;
  // The full foreground target of this tick's read, for the probes that follow it.
  std::optional<ForegroundTarget> foreground_;
  // What the last read of a foreign front found; read on the loop, written by the chain.
  std::atomic<bool> front_readable_{true};
};

}  // namespace kivo::window_perch
