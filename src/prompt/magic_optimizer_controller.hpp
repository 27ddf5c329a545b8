#pragma once
// The magic optimizer's state held in the shared application state: the phase and the
// per-application counters and mutes. Early form; the magic optimizer fills in the rest.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::magic_optimizer {

enum class MagicPhase {
  Idle,
  Casting,
  PastingBack,
  SuccessUndoable,
  ClipboardFallback,
  SuggestReady,
  AwaitingConsent,
  FailedRecover,
};

// "idle", "casting", "pasting_back", ...
std::string_view phase_name(MagicPhase phase);

struct AppCounters {
  std::uint32_t ignored = 0;
  std::optional<std::int64_t> mute_until_ms;
};

class MagicOptimizerController {
 public:
  // Idle, no watched field, no self-written texts, no counters, no mutes.
  static MagicOptimizerController create() { return MagicOptimizerController(); }

  MagicPhase phase() const { return phase_; }
  void set_phase(MagicPhase phase) { phase_ = phase; }

  void mute_app(const std::string& app, std::int64_t until_ms) { apps_[app].mute_until_ms = until_ms; }
  bool is_muted(const std::string& app, std::int64_t now_ms) const;
  const std::map<std::string, AppCounters>& apps() const { return apps_; }

 private:
  MagicOptimizerController() = default;
  MagicPhase phase_ = MagicPhase::Idle;
  std::map<std::string, AppCounters> apps_;
};

}  // namespace kivo::magic_optimizer
