/*
 * Gives each phase its fixed text and tells whether an application's mute still runs at the time
 * the caller passes in.
 */
#include "prompt/magic_optimizer_controller.hpp"

namespace kivo::magic_optimizer {

std::string_view phase_name(MagicPhase phase) {
  switch (phase) {
    case MagicPhase::Idle: return "idle";
    case MagicPhase::Casting: return "casting";
    case MagicPhase::PastingBack: return "pasting_back";
    case MagicPhase::SuccessUndoable: return "success_undoable";
    case MagicPhase::ClipboardFallback: return "clipboard_fallback";
    case MagicPhase::SuggestReady: return "suggest_ready";
    case MagicPhase::AwaitingConsent: return "awaiting_consent";
    case MagicPhase::FailedRecover: return "failed_recover";
  }
  return "idle";
}

// The deadline itself is no longer muted: with 1000 stored, 999 is muted and 1000 is not. An
// unknown application gains no entry.
bool MagicOptimizerController::is_muted(const std::string& app, std::int64_t now_ms) const {
  auto it = apps_.find(app);
  return it != apps_.end() && it->second.mute_until_ms && *it->second.mute_until_ms > now_ms;
}

}  // namespace kivo::magic_optimizer
