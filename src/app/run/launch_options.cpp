/*
 * Sorts the command line into flags and leftovers in one pass, and turns the leftovers into one
 * printable line. Nothing here fails, prints or exits: run() decides what each flag leads to and
 * writes the returned text.
 */
#include "app/run/launch_options.hpp"

namespace kivo::lib {

bool launched_from_autostart(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--autostart") return true;
  return false;
}

LaunchOptions parse_launch_options(const std::vector<std::string>& args) {
  LaunchOptions o;
  // Each argument must match in full, so "--headless=1" goes to ignored, and a repeated flag just
  // sets true again. "--notify" has no branch because run() tests for it before it parses.
  for (const auto& a : args) {
    if (a == "--autostart") o.autostart = true;
    else if (a == "--headless") o.headless = true;
    else if (a == "--announce") o.announce = true;
    else if (a == "--has-desktop") o.has_desktop = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--version") o.version = true;
    else o.ignored.push_back(a);
  }
  return o;
}

std::string ignored_arguments_line(const LaunchOptions& options) {
  // Empty tells run() to print nothing.
  if (options.ignored.empty()) return {};
  std::string line = "kivo-tovli: ignoring arguments with no meaning:";
  for (const auto& a : options.ignored) {
    line += " '";
    // Shown as text: a stray byte or control character must not reach the terminal as such.
    for (unsigned char c : a) {
      // c is unsigned so that a byte from 0x80 up can't turn negative and pass as below 0x20. Byte
      // 0x1b comes out as \x1b: 0x1b >> 4 is 1, and 0x1b & 15 is 11, the digit 'b'.
      if (c < 0x20 || c == 0x7f) {
        static const char kHex[] = "0123456789abcdef";
        line += "\\x";
        line += kHex[c >> 4];
        line += kHex[c & 15];
      } else {
        line += static_cast<char>(c);
      }
    }
    line += "'";
  }
  return line;
}

std::string_view usage_text() {
  return "Usage: kivo-tovli [--headless [--announce]] [--autostart]\n"
         "       kivo-tovli --notify <status> [message] [--agent <name>]\n"
         "       kivo-tovli --has-desktop | --help | --version\n"
         "\n"
         "  (no option)     show Kivo on the X11 desktop\n"
         "  --headless      run on a simulated desktop and serve the pages to a browser over loopback HTTP\n"
         "  --announce      with --headless: print the address to open in a browser\n"
         "  --autostart     the login item's launch\n"
         "  --notify        hand a coding agent's status to the running Kivo\n"
         "  --has-desktop   exit 0 when a desktop can be shown here, 1 otherwise\n"
         "  --help          print this help\n"
         "  --version       print the version\n"
         "\n"
         "Any other argument is ignored (and named once on standard error).\n";
}

}  // namespace kivo::lib
