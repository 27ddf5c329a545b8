#pragma once
// The program on the simulated desktop, served to a browser by the loopback page host.
#include <string>
#include <vector>

#include "app/run/instance_lock.hpp"
#include "app/startup/startup.hpp"

namespace kivo::lib {

struct HeadlessRun {
  std::vector<std::string> args;
  bool announce = false;
  ConfigBuilder config;  // builds the configuration (the embedded table in the program)
  InstanceLock* instance = nullptr;  // answers later launches once the program is set up
};

// What --announce prints: where to point a browser (the address signs one browser in, once).
std::string announce_line(const std::string& sign_in_address);

// Prints the ready line when serving; returns the exit status when the program ends (a signal,
// or the program's own exit call).
int run_headless(const HeadlessRun& options);

}  // namespace kivo::lib
