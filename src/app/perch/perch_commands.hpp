#pragma once
// The pages' perch commands: read the perch state, switch auto-perch, ask for Accessibility.
#include "shell/dispatcher.hpp"

namespace kivo::lib {

void register_perch_commands(CommandTable& table);

}  // namespace kivo::lib
