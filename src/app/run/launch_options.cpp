#include "app/run/launch_options.hpp"

namespace kivo::lib {

bool launched_from_autostart(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--autostart") return true;
  return false;
}

LaunchOptions parse_launch_options(const std::vector<std::string>& args) {
  LaunchOptions o;
  for (const auto& a : args) {
    if (a == "--autostart") o.autostart = true;
    else if (a == "--headless") o.headless = true;
    else if (a == "--announce") o.announce = true;
    else if (a == "--has-desktop") o.has_desktop = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--version") o.version = true;
    else if (!o.unknown) o.unknown = a;
  }
  return o;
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
         "  --version       print the version\n";
}

}  // namespace kivo::lib
