#pragma once
// The sound subsystem's page commands, routed to its bodies.
#include "app/dispatcher.hpp"

namespace kivo::lib {

void register_sound_commands(CommandTable& table);

}  // namespace kivo::lib
