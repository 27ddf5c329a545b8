#pragma once
// The pet's quick menu and the quick switches it shares with the tray: persona, tempo, the
// one-hour mute and the companion settings.
#include <string>

#include "shell/app_handle.hpp"
#include "support/result.hpp"

namespace kivo::lib {

// Pops the menu up over the pet at the pointer; fails with the reason.
support::Status<> popup_pet_quick_menu_internal(AppHandle& app);

// True when the id is one of the quick switches (also when writing the overlay failed).
bool handle_companion_quick_menu_action(AppHandle& app, const std::string& id);

}  // namespace kivo::lib
