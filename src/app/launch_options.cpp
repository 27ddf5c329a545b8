/*
 * Turns the argument list into flags by comparing whole strings. Unknown arguments are ignored,
 * repeats change nothing, and a form such as "--headless=1" does not match.
 */
#include "app/launch_options.hpp"

namespace kivo::lib {

bool launched_from_autostart(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--autostart") return true;
  return false;
}

LaunchOptions parse_launch_options(const std::vector<std::string>& args) {
  LaunchOptions o;
  o.autostart = launched_from_autostart(args);
  for (const auto& a : args) {
    if (a == "--headless") o.headless = true;
    if (a == "--announce") o.announce = true;
    if (a == "--has-desktop") o.has_desktop = true;
  }
  return o;
}

}  // namespace kivo::lib
