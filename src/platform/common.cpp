#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <optional>
#include <vector>

#include "platform/page_bridge.hpp"
#include "platform/tray.hpp"
#include "platform/windows.hpp"
#include "support/home_folder.hpp"
#include "support/text.hpp"

namespace kivo::platform {

bool is_valid_event_name(std::string_view name) { return !name.empty() && support::ascii_alnum_or(name, "-/:_"); }

std::string command_not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

MenuItem MenuItem::item(std::string id, std::string label, bool enabled) {
  return MenuItem{Kind::Normal, std::move(id), std::move(label), enabled, false, {}};
}
MenuItem MenuItem::check(std::string id, std::string label, bool checked) {
  return MenuItem{Kind::Check, std::move(id), std::move(label), true, checked, {}};
}
MenuItem MenuItem::submenu(std::string id, std::string label, std::vector<MenuItem> children) {
  return MenuItem{Kind::Submenu, std::move(id), std::move(label), true, false, std::move(children)};
}
MenuItem MenuItem::separator() { return MenuItem{Kind::Separator, {}, {}, true, false, {}}; }

namespace {

bool names_folder(const char* xdg_var) {
  const char* xdg = std::getenv(xdg_var);
  return xdg && *xdg == '/';
}

// Said once, for both folders: whichever is asked for first.
void say_no_home() {
  static std::once_flag said;
  std::call_once(said, [] {
    std::string lost = names_folder("XDG_CONFIG_HOME") ? "" : "settings and keys are not kept";
    if (!names_folder("XDG_CACHE_HOME")) {
      // What the updater does without a cache folder.
      const std::string staging = (support::temporary_folder() / "kivo_updater_staging").string();
      lost += (lost.empty() ? "" : ", ") + std::string("the cache is not kept and a verified update is staged in ") + staging;
    }
    std::fprintf(stderr, "kivo-tovli: no home folder: HOME is not set and the password database names none for uid %u; %s\n",
                 static_cast<unsigned>(::getuid()), lost.c_str());
  });
}

// Empty when there is no home to keep anything in: never a shared folder in its place.
std::filesystem::path base_dir(const char* xdg_var, const char* home_suffix) {
  if (names_folder(xdg_var)) return std::getenv(xdg_var);
  if (auto home = support::user_home()) return *home / home_suffix;
  say_no_home();
  return {};
}

}  // namespace

// $XDG_CONFIG_HOME/<identifier> or <home>/.config/<identifier>; the home is $HOME, or the password
// database's entry of the real user when HOME is not set; empty when neither names one.
std::filesystem::path user_config_dir(std::string_view identifier) {
  std::filesystem::path base = base_dir("XDG_CONFIG_HOME", ".config");
  return base.empty() ? base : base / std::string(identifier);
}

std::filesystem::path user_cache_dir(std::string_view identifier) {
  std::filesystem::path base = base_dir("XDG_CACHE_HOME", ".cache");
  return base.empty() ? base : base / std::string(identifier);
}

std::filesystem::path user_data_dir(std::string_view name) {
  std::filesystem::path base = base_dir("XDG_DATA_HOME", ".local/share");
  return base.empty() ? base : base / std::string(name);
}

}  // namespace kivo::platform
