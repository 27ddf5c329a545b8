/*
 * Builds the whole line first so one write carries it, then aborts without unwinding the stack.
 */
#include "support/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kivo::support {

void fatal(std::string_view message) {
  std::string line = "fatal: " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kivo::support
