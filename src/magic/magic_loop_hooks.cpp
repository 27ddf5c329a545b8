/*
 * Passes the activity loop's keystrokes, probe ticks, statistics and bubble clicks on to the magic
 * host, and turns the controller's answers into the loop's own outcome type. Keystrokes and ticks
 * both run under the controller's lock and share one conversion, which encodes a payload for the
 * pages only when the controller has something to tell. The other calls go straight to the
 * functions that count, act on the click or build the current state.
 */
#include "magic/magic_loop_hooks.hpp"

#include <cstdlib>

#include "magic/magic_consent.hpp"
#include "magic/default_shortcut.hpp"
#include "magic/magic_state.hpp"
#include "support/json_codec.hpp"

namespace kivo::lib {

namespace ca = companion_activity;
namespace mo = magic_optimizer;

namespace {

// Nothing returns before the payload is encoded, so its phase_idle is not set here and both
// callers fill it in.
ca::MagicLoopOutcome to_loop_outcome(const mo::TickOutcome& t) {
  ca::MagicLoopOutcome out;
  switch (t.kind) {
    case mo::TickOutcomeKind::Nothing: return out;
    case mo::TickOutcomeKind::Payload: out.kind = ca::MagicOutcomeKind::State; break;
    case mo::TickOutcomeKind::Offered: out.kind = ca::MagicOutcomeKind::Suggestion; break;
    case mo::TickOutcomeKind::AutoMuted: out.kind = ca::MagicOutcomeKind::AutoMuted; break;
  }
  out.payload = json::encode(t.payload);
  out.app_name = t.muted_app;
  out.phase_idle = t.payload.phase == "idle";
  return out;
}

}  // namespace

ca::MagicLoopOutcome MagicOptimizerHooks::on_fast_keystroke(support::Instant now, const std::string& shortcut,
                                                            bool english) {
  auto c = host_->magic_controller().lock();
  if (c.poisoned()) std::abort();
  auto out = to_loop_outcome(c->on_fast_keystroke(now, shortcut, english));
  // Read under the same lock as the call above, so the phase belongs to this very keystroke.
  if (out.kind == ca::MagicOutcomeKind::Nothing) out.phase_idle = mo::is_idle(c->phase());
  return out;
}

ca::MagicLoopOutcome MagicOptimizerHooks::on_probe_tick(const std::any& focused_editable, std::uint64_t idle_ms,
                                                        bool live, bool panel_visible, bool english,
                                                        support::Instant now) {
  platform::FocusedEditableProbe probe;
  // The pointer form of any_cast yields null on another type instead of throwing; the probe then
  // stays as default-constructed.
  if (const auto* p = std::any_cast<platform::FocusedEditableProbe>(&focused_editable)) probe = *p;
  mo::OfferSettings settings;
  std::string shortcut(kDefaultMagicShortcut);
  {
    // This lock is released before the controller's is taken, so the two are not held together
    // here. If the preferences are poisoned, the default settings and shortcut stand.
    auto prefs = host_->preferences().lock();
    if (!prefs.poisoned()) {
      settings = {prefs->magicOptimize.enabled, prefs->magicOptimize.idleThresholdSecs};
      shortcut = prefs->magicOptimize.shortcut;
    }
  }
  auto c = host_->magic_controller().lock();
  if (c.poisoned()) std::abort();
  auto out = to_loop_outcome(c->on_probe_tick(probe, idle_ms, settings, live, panel_visible, shortcut, english, now));
  if (out.kind == ca::MagicOutcomeKind::Nothing) out.phase_idle = mo::is_idle(c->phase());
  return out;
}

void MagicOptimizerHooks::count_stat(ca::MagicStat stat) {
  // Whatever is not Exposures is counted as AutoMuted, so a new kind of statistic needs its own
  // case here.
  update_stats_and_persist(*host_, stat == ca::MagicStat::Exposures ? MagicCounter::Exposures : MagicCounter::AutoMuted);
}

void MagicOptimizerHooks::bubble_clicked() { handle_magic_bubble_click(host_); }

std::optional<json::Value> MagicOptimizerHooks::current_state() { return json::encode(current_magic_payload(*host_)); }

}  // namespace kivo::lib
