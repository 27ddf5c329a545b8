#pragma once
// The magic optimizer's page commands.
#include "shell/dispatcher.hpp"

namespace kivo::lib {

void register_magic_commands(CommandTable& table);

}  // namespace kivo::lib
