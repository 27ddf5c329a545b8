#pragma once
// The sound subsystem's page commands, routed to its bodies.
#include "shell/dispatcher.hpp"

namespace kivo::lib {

void register_sound_commands(CommandTable& table);

}  // namespace kivo::lib
