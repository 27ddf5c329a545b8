#include <cstdlib>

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
std::filesystem::path base_dir(const char* xdg_var, const char* home_suffix) {
  const char* xdg = std::getenv(xdg_var);
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / home_suffix;
}
}  // namespace

std::filesystem::path user_config_dir(std::string_view identifier) {
  return base_dir("XDG_CONFIG_HOME", ".config") / std::string(identifier);
}

std::filesystem::path user_cache_dir(std::string_view identifier) {
  return base_dir("XDG_CACHE_HOME", ".cache") / std::string(identifier);
}

}  // namespace kivo::platform
