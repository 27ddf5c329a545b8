#include "app/perch/perch_commands.hpp"

#include <algorithm>

#include "app/perch/perch_preferences.hpp"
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

constexpr std::size_t kMaxRestartNames = 12;

// Applications with a window on screen whose elements still cannot be read: they started before
// access was turned on and read the switch only when they start.
json::Value applications_to_restart(AppHandle& app, const std::vector<int>& pids_with_tree) {
  json::Value names = json::Value::array();
  const int own = app.platform().process.pid();
  std::vector<std::string> seen;
  for (const auto& w : app.platform().workspace.on_screen_windows()) {
    if (w.owner_pid <= 0 || w.owner_pid == own || w.owner_name.empty() || w.layer < 0 || w.layer > 10) continue;
    if (std::find(pids_with_tree.begin(), pids_with_tree.end(), w.owner_pid) != pids_with_tree.end()) continue;
    if (std::find(seen.begin(), seen.end(), w.owner_name) != seen.end()) continue;
    seen.push_back(w.owner_name);
    names.push_back(w.owner_name);
    if (seen.size() == kMaxRestartNames) break;
  }
  return names;
}

json::Value access_request_json(AppHandle& app, const platform::AccessRequest& request) {
  using Outcome = platform::AccessRequest::Outcome;
  const char* outcome = request.outcome == Outcome::AlreadyOn  ? "already_on"
                        : request.outcome == Outcome::TurnedOn ? "turned_on"
                                                               : "unavailable";
  return json::Value::object(
      {{"outcome", outcome},
       {"reason", request.reason.empty() ? json::Value() : json::Value(request.reason)},
       {"restartApps", request.outcome == Outcome::TurnedOn ? applications_to_restart(app, request.pids_with_tree)
                                                            : json::Value::array()}});
}

}  // namespace

void register_perch_commands(CommandTable& table) {
  // Trust is a question to the accessibility bus on Linux: kept off the main thread.
  table.blocking("get_perch_settings",
                 [](AppHandle& app, const Args&) -> CommandResult { return window_perch::to_json(current_status(app)); });
  table.blocking("set_auto_perch_enabled", [](AppHandle& app, const Args& args) -> CommandResult {
    return window_perch::to_json(switch_auto_perch(app, args.required<bool>("enabled")));
  });
  // The user's click: turns access on where that is a desktop switch, or asks the system; the answer
  // is the perch state and, under "accessibilityRequest", what the request did.
  table.blocking("request_accessibility_permission", [](AppHandle& app, const Args&) -> CommandResult {
    const platform::AccessRequest request = app.platform().accessibility.request_access();
    json::Value status = window_perch::to_json(current_status(app));
    status.set("accessibilityRequest", access_request_json(app, request));
    return status;
  });
}

}  // namespace kivo::lib
