#pragma once
// The reaction to the platform's window events: the pet's moves and focus, the panel's focus and
// the user's own moves and resizes of the panel. The program's own moves are told apart by the
// guards and by the size and position it last applied.
#include "shell/app_handle.hpp"
#include "platform/windows.hpp"

namespace kivo::lib {

void handle_window_event(AppHandle& app, const platform::WindowEvent& event);

// Routes every window event of the platform to handle_window_event.
void install_window_event_handler(AppHandle& app);

}  // namespace kivo::lib
