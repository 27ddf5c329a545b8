#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/page_bridge.hpp"
#include "platform/tray.hpp"
#include "platform/windows.hpp"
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

// The home folder as the password database records it for the real user, as other programs find
// it when HOME is not set.
std::optional<std::filesystem::path> home_of_real_user() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    passwd entry {};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// Empty when there is no home to keep anything in: never a shared folder in its place.
std::filesystem::path base_dir(const char* xdg_var, const char* home_suffix) {
  const char* xdg = std::getenv(xdg_var);
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / home_suffix;
  if (auto from_database = home_of_real_user()) return *from_database / home_suffix;
  static std::once_flag said;
  std::call_once(said, [] {
    std::fprintf(stderr,
                 "kivo-tovli: no home folder: HOME is not set and the password database names none for uid %u; "
                 "settings, keys and updates are not kept\n",
                 static_cast<unsigned>(::getuid()));
  });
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

}  // namespace kivo::platform
