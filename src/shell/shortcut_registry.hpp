#pragma once
// The accelerators the program has actually registered with the desktop, so that a failed change
// can put them back and presses are matched against what is in force.
#include <optional>

#include "platform/shortcuts.hpp"

namespace kivo::lib {

struct RegisteredShortcuts {
  std::optional<platform::Accelerator> panel;
  std::optional<platform::Accelerator> magic;
};

}  // namespace kivo::lib
