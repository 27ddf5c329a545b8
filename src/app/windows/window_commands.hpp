#pragma once
// The page commands that open, close, fit and resize the optimizer panel and switch the pet's
// click-through.
#include "shell/dispatcher.hpp"

namespace kivo::lib {

void register_window_commands(CommandTable& table);

}  // namespace kivo::lib
