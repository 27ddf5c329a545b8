#pragma once
// What a press of the magic shortcut does until the magic optimizer takes over the cast: with the
// feature on, the pages are told the magic state as it stands (phase and shortcut label); with it
// off, nothing happens.
#include "app/app_handle.hpp"

namespace kivo::lib {

void trigger_magic_shortcut(AppHandle& app);

// Emits "kivo://magic-state" with the controller's phase and the stored magic shortcut as label.
void emit_magic_state(AppHandle& app);

}  // namespace kivo::lib
