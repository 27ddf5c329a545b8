#pragma once
// The application bundle the program runs from: finding it, testing whether it may be replaced,
// unpacking a verified archive into a new bundle, and swapping it in with a rollback.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/scheduler.hpp"
#include "platform/services.hpp"
#include "updater/update_error.hpp"

namespace kivo::app_updater {

namespace fs = std::filesystem;

// Test-only: the path taken as the running executable instead of the system's answer.
inline constexpr std::string_view kTestExecutablePathVar = "KIVO_TEST_EXECUTABLE_PATH";

std::optional<fs::path> current_executable_path(const platform::Process& process);

// "<Name>.app/Contents/MacOS/<exe>" gives "<Name>.app" (extension in any ASCII case).
std::optional<fs::path> app_bundle_of_executable(const fs::path& executable);
std::optional<fs::path> resolve_current_macos_app_bundle(const platform::Process& process);

bool can_write_app_bundle_path(const std::optional<fs::path>& bundle, int pid);

// The staged archive is listed and judged before tar runs; then exactly one top-level ".app"
// holding "Contents/MacOS" is accepted.
UpdateResult<fs::path> extract_verified_macos_app_archive(const fs::path& archive, const fs::path& extraction_dir,
                                                         platform::Launcher& launcher);

// Renames are injectable so tests can fail a chosen one.
using RenameFn = std::function<std::error_code(const fs::path& from, const fs::path& to)>;
std::error_code plain_rename(const fs::path& from, const fs::path& to);

UpdateResult<support::Done> atomic_replace_macos_app_bundle(const fs::path& current_bundle, const fs::path& new_app,
                                                            platform::Launcher& launcher, std::int64_t now_ms,
                                                            const RenameFn& rename = plain_rename);

}  // namespace kivo::app_updater
