#pragma once
// Where the modules WebKit loads into our web process live: "web-process" beside the desktop
// program, in the build tree and in the installed bundle alike. WebKit loads every module there,
// so the folder is used only when nobody else can put one in it.
#include <filesystem>
#include <optional>
#include <string>

namespace kivo::platform::linux_desktop {

inline constexpr const char* kWebProcessModulesDir = "web-process";

// The folder when it is a real directory (not a link) owned by this user or root and writable by
// its owner only; otherwise none and a reason.
struct ModuleDir {
  std::optional<std::filesystem::path> path;
  std::string refused;  // why not, when the folder exists but cannot be trusted
};
ModuleDir trusted_module_dir(const std::filesystem::path& dir);

// The folder beside the running executable.
ModuleDir web_process_modules_dir();

}  // namespace kivo::platform::linux_desktop
