#include "app/perch_commands.hpp"

#include "app/perch_preferences.hpp"
#include "perch/perch_hooks_adapter.hpp"
#include "perch/perch_records.hpp"

namespace kivo::lib {
namespace {

using window_perch::PerchSettingsStatus;

PerchSettingsStatus status_of(const companion_activity::PerchHooks& perch, bool trusted) {
  if (const auto* real = dynamic_cast<const window_perch::ControllerPerch*>(&perch)) return real->controller().status(trusted);
  return PerchSettingsStatus{perch.perching_enabled(), trusted, perch.perched(), {}, {}};
}

PerchSettingsStatus current_status(AppHandle& app) {
  const bool trusted = app.platform().accessibility.is_trusted();
  auto activity = app.state().activity.lock();
  if (activity.poisoned()) return window_perch::unavailable_perch_status();
  return status_of(activity->perch(), trusted);
}

PerchSettingsStatus switch_auto_perch(AppHandle& app, bool enabled) {
  const bool trusted = app.platform().accessibility.is_trusted();
  PerchSettingsStatus status{enabled, false, false, {}, {}};
  persist_auto_perch_enabled(app, enabled, [&] {
    auto activity = app.state().activity.lock();
    if (activity.poisoned()) return;
    // Probes in flight on a copy must not bring the old switch back.
    activity->bump_generation();
    // Off also ends every hold and sends a held pet home.
    activity->perch().set_perching_enabled(enabled);
    activity->sync_perching_flag(app.platform().clock().now());
    activity->send_snapshot();
    status = status_of(activity->perch(), trusted);
  });
  return status;
}

}  // namespace

void register_perch_commands(CommandTable& table) {
  // Trust is a question to the accessibility bus on Linux: kept off the main thread.
  table.blocking("get_perch_settings",
                 [](AppHandle& app, const Args&) -> CommandResult { return window_perch::to_json(current_status(app)); });
  table.blocking("set_auto_perch_enabled", [](AppHandle& app, const Args& args) -> CommandResult {
    return window_perch::to_json(switch_auto_perch(app, args.required<bool>("enabled")));
  });
  // Enables the accessibility bus where the desktop allows it, or explains how; never resets anything.
  table.blocking("request_accessibility_permission", [](AppHandle& app, const Args&) -> CommandResult {
    auto& accessibility = app.platform().accessibility;
    if (!accessibility.is_trusted()) accessibility.is_trusted_with_prompt();
    return window_perch::to_json(current_status(app));
  });
}

}  // namespace kivo::lib
