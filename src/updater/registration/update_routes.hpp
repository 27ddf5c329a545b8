#pragma once
// Routes the updater's page commands to their bodies and builds the updater's view of the running
// application. Header-only so that the app shell compiles it without a library cycle.
#include <optional>

#include "shell/dispatcher.hpp"
#include "settings/user_preferences.hpp"
#include "updater/install_processes.hpp"
#include "updater/update_commands.hpp"
#include "updater/update_install.hpp"

namespace kivo::lib {

inline app_updater::UpdaterHost make_updater_host(AppHandle& app) {
  platform::Platform& p = app.platform();
  app_updater::UpdaterHost host;
  host.scheduler = &p.scheduler;
  host.launcher = &p.launcher;
  host.install_launcher = &app_updater::install_processes();
  host.relaunch_after_exit = true;
  host.process = &p.process;
  host.read_preferences = [state = app.shared_state()]() -> std::optional<app_updater::UpdatePreferences> {
    auto prefs = state->preferences.lock();
    if (prefs.poisoned()) return std::nullopt;
    return app_updater::UpdatePreferences{prefs->releaseChannel, prefs->customUpdateEndpoint, prefs->installClientId};
  };
  host.generate_install_client_id = [] { return user_settings::generate_install_client_id(); };
  host.emit_to_all_pages = [bridge = &p.bridge](std::string_view event, const json::Value& payload) {
    (void)bridge->emit(event, payload);
  };
  host.application_cache_directory = [windows = &p.windows]() -> std::optional<std::filesystem::path> {
    std::filesystem::path dir = windows->cache_dir();
    if (dir.empty()) return std::nullopt;
    return dir;
  };
  host.exit_application = [process = &p.process](int status) { process->exit(status); };
  return host;
}

// `check_app_update` (silent) and `download_and_install_update` (update) block on the network and
// the disk, so they run on the blocking pool; the other two answer on the main thread.
inline void register_update_commands(CommandTable& table) {
  table.blocking("check_app_update", [](AppHandle& app, const Args& args) -> CommandResult {
    auto silent = args.optional<bool>("silent");
    return json::encode(app_updater::check_app_update(make_updater_host(app), silent));
  });
  table.blocking("download_and_install_update", [](AppHandle& app, const Args& args) -> CommandResult {
    auto update = args.required<app_updater::AppUpdateInfo>("update");
    return json::encode(app_updater::execute_update_install(make_updater_host(app), update));
  });
  table.main("get_app_update_config", [](AppHandle& app, const Args&) -> CommandResult {
    return json::encode(app_updater::get_app_update_config(make_updater_host(app)));
  });
  table.main("open_external_update_url", [](AppHandle& app, const Args& args) -> CommandResult {
    auto url = args.required<std::string>("url");
    auto opened = app_updater::open_external_update_url(make_updater_host(app), url);
    if (!opened) return support::fail(opened.error());
    return null_result();
  });
}

// The setup step: one silent check 15 s after launch.
inline void start_silent_update_check(AppHandle& app) {
  app_updater::schedule_silent_update_check(make_updater_host(app));
}

}  // namespace kivo::lib
