#include "app/run/run.hpp"
#include "app/run/run_signals.hpp"

namespace {

// Runs before every constructor of the program and of the libraries it loads: from here on a
// SIGINT or SIGTERM waits for the handler main installs instead of ending the process.
void hold_signals_before_constructors(int, char**, char**) { kivo::lib::hold_termination_signals(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const hold_signals_first)(int, char**, char**) =
    &hold_signals_before_constructors;

}  // namespace

int main(int argc, char** argv) {
  kivo::lib::install_termination_handler();
  return kivo::lib::run(argc, argv);
}
