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
#include "support/held_folder.hpp"
#include "updater/update_error.hpp"

namespace kivo::app_updater {

namespace fs = std::filesystem;

// Test-only: the path taken as the running executable instead of the system's answer.
inline constexpr std::string_view kTestExecutablePathVar = "KIVO_TEST_EXECUTABLE_PATH";

std::optional<fs::path> current_executable_path(const platform::Process& process);

// The Linux application bundle: a directory holding the bundle marker and the executables in
// "bin/" ("<Bundle>/bin/kivo-tovli"). The marker names the application, so a program installed
// into a shared prefix (/usr/bin) is never taken for a bundle to replace.
inline constexpr std::string_view kBundleMarkerName = "kivo-bundle.json";
inline constexpr std::string_view kBundleBinDir = "bin";

// True for a real directory (not a link) whose marker is a regular file naming this application
// and whose bin/<executable_name> is a regular file.
bool is_linux_bundle(const fs::path& dir, const fs::path& executable_name);
// What the bundle marker of dir says of its release; a field is nullopt when the marker does not
// name it or cannot be read.
struct BundleMarker {
  std::optional<std::string> version;
  std::optional<std::string> platform;
};
BundleMarker read_bundle_marker(const fs::path& dir);

// "<Name>.app/Contents/MacOS/<exe>" gives "<Name>.app" (extension in any ASCII case);
// "<Bundle>/bin/<exe>" gives "<Bundle>" when it is a Linux bundle.
std::optional<fs::path> app_bundle_of_executable(const fs::path& executable);
std::optional<fs::path> resolve_current_macos_app_bundle(const platform::Process& process);
bool is_macos_app_bundle(const fs::path& bundle);

bool can_write_app_bundle_path(const std::optional<fs::path>& bundle, int pid);

// An application unpacked into a folder held by descriptor since it was judged the user's own:
// it is checked and installed through the descriptor, so a folder swapped in at the path later
// installs nothing.
struct UnpackedApp {
  support::HeldFolder folder;
  fs::path name;  // its entry in the folder
  fs::path path() const { return folder.path() / name; }  // where it was unpacked, for messages
  fs::path way() const { return folder.through(name); }   // this process's way to it
};

// `archive` is the verified archive's bytes: they are listed and judged before tar (a real child
// process, install_processes(), started in the held folder) unpacks the same bytes into
// extraction_dir (made anew, 0700, refused when it is not the user's own); then exactly one
// top-level ".app" holding "Contents/MacOS" is accepted. The launcher clears the download quarantine.
UpdateResult<UnpackedApp> extract_verified_macos_app_archive(std::string_view archive, const fs::path& extraction_dir,
                                                            platform::Launcher& launcher);

// The same for a Linux bundle: exactly one top-level directory, which must be a Linux bundle
// holding executable_name.
UpdateResult<UnpackedApp> extract_verified_linux_bundle_archive(std::string_view archive, const fs::path& extraction_dir,
                                                                const fs::path& executable_name);

// Renames are injectable so tests can fail a chosen one.
using RenameFn = std::function<std::error_code(const fs::path& from, const fs::path& to)>;
std::error_code plain_rename(const fs::path& from, const fs::path& to);

UpdateResult<support::Done> atomic_replace_macos_app_bundle(const fs::path& current_bundle, const fs::path& new_app,
                                                            platform::Launcher& launcher, std::int64_t now_ms,
                                                            const RenameFn& rename = plain_rename);

}  // namespace kivo::app_updater
