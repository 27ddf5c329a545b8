#pragma once
// The pages' activity commands: typing pulses from the panel, the current activity snapshot, and
// marking a clipboard write as the program's own.
#include "shell/dispatcher.hpp"

namespace kivo::lib {

void register_activity_commands(CommandTable& table);

}  // namespace kivo::lib
