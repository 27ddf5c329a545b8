#pragma once
// What the updater needs from the running application, handed in by the shell so the updater
// does not depend on it: the platform services, the three preference values, event delivery,
// the cache directory and the exit.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/scheduler.hpp"
#include "platform/services.hpp"
#include "support/json_value.hpp"
#include "updater/endpoints.hpp"
#include "updater/release_channel.hpp"

namespace kivo::app_updater {

struct UpdatePreferences {
  ReleaseChannel channel = ReleaseChannel::Stable;
  std::string custom_endpoint;
  std::string install_client_id;
};

struct UpdaterHost {
  platform::Scheduler* scheduler = nullptr;
  platform::Launcher* launcher = nullptr;
  // Runs an install's child processes (tar, the relaunched program); `launcher` when null.
  platform::Launcher* install_launcher = nullptr;
  // Only one instance of the program runs at a time: the relaunched program waits until this one
  // has ended, since it would otherwise find this one still running and hand over to it.
  bool relaunch_after_exit = false;
  platform::Process* process = nullptr;
  // A short copy under the preferences lock; nullopt when the lock's holder failed.
  std::function<std::optional<UpdatePreferences>()> read_preferences;
  // Makes a fresh install client id for a check that could not read the preferences.
  std::function<std::string()> generate_install_client_id;
  // To every page; delivery failures are ignored.
  std::function<void(std::string_view event, const json::Value& payload)> emit_to_all_pages;
  // The per-user cache directory; nullopt when there is none.
  std::function<std::optional<std::filesystem::path>()> application_cache_directory;
  std::function<void(int status)> exit_application;
  EnvLookup env = process_environment();
};

// The preferences, or the defaults a check uses when they cannot be read.
UpdatePreferences update_preferences_or_defaults(const UpdaterHost& host);

}  // namespace kivo::app_updater
