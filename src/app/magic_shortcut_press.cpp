/*
 * Reads the preferences and the controller in turn, each under a lock that ends before the event
 * is emitted.
 */
#include "app/magic_shortcut_press.hpp"

#include "prompt/magic_state_payload.hpp"
#include "support/json_codec.hpp"

namespace kivo::lib {

void trigger_magic_shortcut(AppHandle& app) {
  // Unreadable preferences count as switched on, so the pages still get an event, then with the
  // label Alt+E.
  bool enabled = true;
  {
    auto prefs = app.state().preferences.lock();
    if (!prefs.poisoned()) enabled = prefs->magicOptimize.enabled;
  }
  if (enabled) emit_magic_state(app);
}

void emit_magic_state(AppHandle& app) {
  std::string label = "Alt+E";
  {
    auto prefs = app.state().preferences.lock();
    if (!prefs.poisoned()) label = prefs->magicOptimize.shortcut;
  }
  // Stays idle when the controller's lock is poisoned.
  auto payload = magic_optimizer::MagicStatePayload::idle(std::move(label));
  {
    auto controller = app.state().magic_controller.lock();
    if (!controller.poisoned()) payload.phase = std::string(magic_optimizer::phase_name(controller->phase()));
  }
  (void)app.emit("kivo://magic-state", json::encode(payload));
}

}  // namespace kivo::lib
