/*
 * Wires the preference and companion command hosts to in-memory state, so a test calls a command
 * with a host and then inspects what was recorded. Both hosts share the platform and one event
 * recorder, so their events land in a single list in sending order. The hosts hold pointers to the
 * fixture's own members and must not outlive it.
 */
#pragma once
// The command bodies on a simulated desktop whose configuration directory is a private temporary
// one, with every event and audio update they send recorded.
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/sim/sim_desktop.hpp"
#include "settings/companion_commands.hpp"
#include "settings/preference_commands.hpp"
#include "settings_fixture.hpp"

namespace kivo::settings_testing {

struct Emitted {
  std::string event;
  json::Value payload;
};

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() {
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    prefs_host.platform = &platform;
    prefs_host.preferences = &preferences;
    prefs_host.prefs_persisted = &persisted;
    prefs_host.writer = &writer;
    prefs_host.send_audio_settings = [this](const audio_engine::AudioSettings& s) { audio_updates.push_back(s); };
    prefs_host.emit = [this](std::string_view e, const json::Value& p) { emitted.push_back({std::string(e), p}); };
    companion_host.platform = &platform;
    companion_host.reader = &reader;
    companion_host.refresh_tray = [this] { ++tray_refreshes; };
    // Reuses the recorder assigned above, so this has to come after it.
    companion_host.emit = prefs_host.emit;
  }

  // Poisons a lock the way a failing holder would.
  template <class T>
  static void poison(support::Guarded<T>& g) {
    // The exception leaves the callback while the lock is held, which is what poisons it.
    EXPECT_ANY_THROW((void)g.with([](T&) { throw std::runtime_error("holder failed"); }));
  }

  std::filesystem::path config() const { return desktop.windows.config_dir(); }

  TempDir home;
  platform::sim::SimDesktop desktop;
  // Initialised from desktop, so it must stay declared after it.
  platform::Platform platform = desktop.platform();
  support::Guarded<user_settings::StoredUserPreferences> preferences{user_settings::default_preferences()};
  std::atomic<bool> persisted{false};
  std::mutex writer;
  support::Guarded<companion_config::ConfigReader> reader;
  std::vector<audio_engine::AudioSettings> audio_updates;
  std::vector<Emitted> emitted;
  int tray_refreshes = 0;
  user_settings::PreferencesHost prefs_host;
  companion_config::CompanionHost companion_host;
};

}  // namespace kivo::settings_testing
