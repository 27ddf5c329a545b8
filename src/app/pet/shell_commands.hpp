#pragma once
// Registration of the commands whose bodies belong to the app shell itself.
#include "shell/dispatcher.hpp"

namespace kivo::lib {

void register_shell_commands(CommandTable& table);

// Sets last_pet_drag_at to now.
void mark_pet_drag_activity(AppHandle& app, support::Instant now);

}  // namespace kivo::lib
