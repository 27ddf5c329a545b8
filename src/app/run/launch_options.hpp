#pragma once
// What the command line means.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::lib {

// True when an argument is exactly "--autostart" (the login item's launches).
bool launched_from_autostart(const std::vector<std::string>& args);

struct LaunchOptions {
  bool autostart = false;
  bool headless = false;     // --headless: the simulated desktop behind the loopback page host
  bool announce = false;     // --announce: also tell a person where to point a browser
  bool has_desktop = false;  // --has-desktop: answer whether a desktop backend can run here
  bool help = false;         // --help / -h
  bool version = false;      // --version
  // Arguments with no meaning, in order: launchers and session managers append their own, and
  // none of them may stop the pet. The caller mentions them on one line and runs on.
  std::vector<std::string> ignored;
};

LaunchOptions parse_launch_options(const std::vector<std::string>& args);

// "kivo-tovli: ignoring arguments with no meaning: 'a' 'b'" (no line break), or empty when none.
std::string ignored_arguments_line(const LaunchOptions& options);

// The text --help prints.
std::string_view usage_text();

}  // namespace kivo::lib
