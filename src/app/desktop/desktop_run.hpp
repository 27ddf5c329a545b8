#pragma once
// The program on the real Linux desktop (GTK, WebKitGTK, X11).
#include <string>
#include <vector>

#include "app/run/instance_lock.hpp"
#include "app/startup/startup.hpp"

namespace kivo::lib {

struct DesktopRun {
  std::vector<std::string> args;
  std::string program;  // argv[0]
  ConfigBuilder config;
  InstanceLock* instance = nullptr;  // answers later launches once the program is set up
};

// True when the desktop backend can open a display here.
bool desktop_available();

// Returns the exit status when the main loop ends (the program's own exit, SIGINT or SIGTERM).
int run_desktop(const DesktopRun& options);

}  // namespace kivo::lib
