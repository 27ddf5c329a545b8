#pragma once
// Registration of the commands of the pet's touches, the quick menu, the companion switch, the
// interface locale and the global shortcuts.
#include "shell/dispatcher.hpp"

namespace kivo::lib {

void register_pet_shell_commands(CommandTable& table);

}  // namespace kivo::lib
