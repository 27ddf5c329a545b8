#pragma once
// The install command's body: check the bundle can be replaced, get a verified archive, extract,
// swap, and relaunch into the new version.
#include <chrono>

#include "updater/update_records.hpp"
#include "updater/updater_host.hpp"

namespace kivo::app_updater {

inline constexpr std::chrono::milliseconds kRelaunchDelay{650};

// Blocking: the caller runs it off the async runtime's workers. A second install while one runs
// is refused with UPDATE_IN_PROGRESS.
AppUpdateInstallResult execute_update_install(const UpdaterHost& host, const AppUpdateInfo& update);

std::filesystem::path staging_directory(const UpdaterHost& host);

}  // namespace kivo::app_updater
