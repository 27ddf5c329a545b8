#pragma once
// The magic optimizer's side of the activity loop: offers from the focused-field probes, typing
// that withdraws them, statistics, and the click on the pet's magic bubble.
#include "magic/magic_host.hpp"
#include "companion/loop_hooks.hpp"

namespace kivo::lib {

class MagicOptimizerHooks final : public companion_activity::MagicLoopHooks {
 public:
  explicit MagicOptimizerHooks(MagicHostPtr host) : host_(std::move(host)) {}
  companion_activity::MagicLoopOutcome on_fast_keystroke(support::Instant now, const std::string& shortcut,
                                                         bool english) override;
  companion_activity::MagicLoopOutcome on_probe_tick(const std::any& focused_editable, std::uint64_t idle_ms,
                                                     bool live, bool panel_visible, bool english,
                                                     support::Instant now) override;
  void count_stat(companion_activity::MagicStat stat) override;
  void bubble_clicked() override;
  std::optional<json::Value> current_state() override;

 private:
  MagicHostPtr host_;
};

}  // namespace kivo::lib
