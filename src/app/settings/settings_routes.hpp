#pragma once
// Routes the preference, onboarding and companion commands to their bodies in src/settings and
// holds the settings' setup steps. A save reaches the shortcuts, the tray, the perch and the magic
// state, so these routes stand in the app rather than beside the settings library.
#include "shell/dispatcher.hpp"
#include "app/shortcuts/global_shortcuts.hpp"
#include "magic/magic_cast.hpp"
#include "shell/magic_host.hpp"
#include "app/perch/perch_preferences.hpp"
#include "app/tray/tray_menu.hpp"
#include "audio/audio_command.hpp"
#include "settings/companion_commands.hpp"
#include "settings/companion_overlay.hpp"
#include "settings/preference_commands.hpp"
#include "settings/preferences_json.hpp"
#include "updater/registration/update_routes.hpp"

namespace kivo::lib {

inline user_settings::PreferencesHost make_preferences_host(AppHandle& app) {
  SharedAppState& state = app.state();
  user_settings::PreferencesHost host;
  host.platform = &app.platform();
  host.preferences = &state.preferences;
  host.prefs_persisted = &state.prefs_persisted;
  host.writer = &state.preferences_writer;
  host.send_audio_settings = [&state](const audio_engine::AudioSettings& s) {
    (void)state.audio_tx.send(audio_engine::UpdateSettings{s});
  };
  host.apply_to_activity = [&app](const user_settings::StoredUserPreferences& saved) {
    apply_perch_preferences(app, saved);
  };
  host.apply_after_store = [&app, &state](const user_settings::StoredUserPreferences& saved) {
    const std::string panel = state.panel_shortcut.get_or(std::string(kDefaultPanelShortcut));
    (void)sync_global_shortcuts(app, panel, saved.magicOptimize.shortcut, saved.magicOptimize.enabled);
    if (!saved.magicOptimize.enabled) {
      auto controller = state.magic_controller.lock();
      if (!controller.poisoned()) controller->set_phase(magic_optimizer::phase::Idle{});
    }
    // Also when the feature was already off: the pages learn the phase and label as saved.
    emit_magic_state(*magic_host(app));
  };
  host.emit = [&app](std::string_view event, const json::Value& payload) { (void)app.emit(event, payload); };
  return host;
}

inline companion_config::CompanionHost make_companion_host(AppHandle& app) {
  companion_config::CompanionHost host;
  host.platform = &app.platform();
  host.reader = &app.state().companion_reader;
  host.refresh_tray = [&app] { sync_tray_persona_and_tempo(app); };
  host.emit = [&app](std::string_view event, const json::Value& payload) { (void)app.emit(event, payload); };
  return host;
}

namespace settings_routes {

template <class T>
CommandResult encoded(support::Result<T> r) {
  if (!r.ok()) return support::fail(r.error());
  return json::encode(r.value());
}

}  // namespace settings_routes

inline void register_settings_commands(CommandTable& table) {
  using settings_routes::encoded;
  namespace us = user_settings;
  namespace cc = companion_config;

  table.main("get_user_preferences", [](AppHandle& app, const Args&) -> CommandResult {
    auto loaded = us::get_user_preferences(make_preferences_host(app));
    if (!loaded.ok()) return support::fail(loaded.error());
    return json::Value::object({{"existsOnDisk", loaded->existsOnDisk}, {"preferences", json::encode(loaded->preferences)}});
  });
  table.main("save_user_preferences", [](AppHandle& app, const Args& args) -> CommandResult {
    auto incoming = args.required<us::StoredUserPreferences>("preferences");
    // The fields the page edited; a page that names none saves its whole record.
    auto changed = args.optional<std::vector<std::string>>("changed");
    // The page's first record, for a file that was absent when it loaded.
    const bool if_absent = args.optional<bool>("ifAbsent").value_or(false);
    return encoded(us::save_user_preferences(make_preferences_host(app), std::move(incoming), std::move(changed), if_absent));
  });
  table.main("get_onboarding_state", [](AppHandle& app, const Args&) -> CommandResult {
    return json::encode(us::get_onboarding_state(make_preferences_host(app)));
  });
  table.main("set_onboarding_status", [](AppHandle& app, const Args& args) -> CommandResult {
    auto status = args.required<std::string>("status");
    return encoded(us::set_onboarding_status(make_preferences_host(app), status));
  });
  table.main("set_release_channel", [](AppHandle& app, const Args& args) -> CommandResult {
    auto channel = args.required<std::string>("channel");
    auto saved = us::set_release_channel(make_preferences_host(app), channel);
    if (!saved.ok()) return support::fail(saved.error());
    return json::encode(app_updater::get_app_update_config(make_updater_host(app)));
  });

  table.main("read_companion_config", [](AppHandle& app, const Args&) -> CommandResult {
    return encoded(cc::read_companion_config(make_companion_host(app)));
  });
  table.main("read_companion_snapshot", [](AppHandle& app, const Args&) -> CommandResult {
    return encoded(cc::read_companion_snapshot(make_companion_host(app)));
  });
  table.main("save_companion_overlay", [](AppHandle& app, const Args& args) -> CommandResult {
    auto text = args.required<std::string>("json");
    return encoded(cc::save_companion_overlay(make_companion_host(app), text));
  });
  table.main("reset_companion_overlay", [](AppHandle& app, const Args&) -> CommandResult {
    return encoded(cc::reset_companion_overlay(make_companion_host(app)));
  });
  table.main("import_companion_pack", [](AppHandle& app, const Args& args) -> CommandResult {
    auto filename = args.required<std::string>("filename");
    auto content = args.required<std::string>("content");
    return encoded(cc::import_companion_pack(make_companion_host(app), filename, content));
  });
  table.main("delete_companion_pack", [](AppHandle& app, const Args& args) -> CommandResult {
    auto filename = args.required<std::string>("filename");
    return encoded(cc::delete_companion_pack(make_companion_host(app), filename));
  });
  table.main("companion_config_path", [](AppHandle& app, const Args&) -> CommandResult {
    return encoded(cc::companion_config_path(make_companion_host(app)));
  });
  table.main("companion_config_stamp", [](AppHandle& app, const Args&) -> CommandResult {
    return encoded(cc::companion_config_stamp(make_companion_host(app)));
  });
}

// Setup: the companion switch from companion-enabled.json, into the activity state (no
// generation change) and to the audio thread.
inline void load_companion_enabled_at_setup(AppHandle& app) {
  auto dir = user_settings::config_dir(app.platform());
  const bool enabled = dir.ok() ? companion_config::load_enabled(dir->path()) : true;
  {
    auto activity = app.state().activity.lock();
    activity->store_companion_enabled(enabled);
  }
  (void)app.state().audio_tx.send(audio_engine::SetCompanionActive{enabled});
}

// Setup: the stored preferences (key store chosen by KIVO_USE_OS_KEYCHAIN) replace the defaults;
// their sound settings go to the audio thread.
inline void load_preferences_at_setup(AppHandle& app) {
  auto dir = user_settings::config_dir(app.platform());
  if (!dir.ok()) return;
  auto loaded = user_settings::load_preferences_internal(*dir, user_settings::keychain_use(app.platform()),
                                                         static_cast<std::uint64_t>(app.platform().clock().unix_ms_now()));
  SharedAppState& state = app.state();
  if (loaded.existsOnDisk) state.prefs_persisted.store(true);
  (void)state.audio_tx.send(audio_engine::UpdateSettings{audio_engine::sanitize_volumes(loaded.preferences.audio)});
  // Before the pet is docked and the loop starts, so their first look sees the stored switch.
  apply_perch_preferences(app, loaded.preferences);
  (void)state.preferences.set(std::move(loaded.preferences));
}

}  // namespace kivo::lib
