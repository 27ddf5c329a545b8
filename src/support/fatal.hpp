#pragma once
// Stopping the program on a broken invariant (for example an unusable lock that nothing can work
// around). Writes one line to standard error and aborts.
#include <string_view>

namespace kivo::support {

[[noreturn]] void fatal(std::string_view message);

}  // namespace kivo::support
