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
  // The first argument the program does not know (the caller prints it and exits 2).
  std::optional<std::string> unknown;
};

LaunchOptions parse_launch_options(const std::vector<std::string>& args);

// The text --help prints.
std::string_view usage_text();

}  // namespace kivo::lib
