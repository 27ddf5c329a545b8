/*
 * Keeps the lines already printed in one set for the process, guarded by a mutex.
 */
#include "support/said_once.hpp"

#include <cstdio>
#include <mutex>
#include <set>

namespace kivo::support {

void say_once(const std::string& line) {
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (said.size() >= 64 || !said.insert(line).second) return;
  }
  // Printed after the lock is released.
  std::fprintf(stderr, "kivo-tovli: %s\n", line.c_str());
}

}  // namespace kivo::support
