#pragma once
// The magic shortcut and the cast it starts: cancel a running cast, ask for consent the first
// time, or copy the focused field's text out, rewrite it through the streaming engine and paste
// the result back into the same field (or leave it on the clipboard).
#include "app/app_handle.hpp"
#include "app/magic_state.hpp"

namespace kivo::lib {

// Returns at once; the cast runs as a task.
void trigger_magic_shortcut(AppHandle& app);
void run_magic_cast_pipeline(AppHandle app);

}  // namespace kivo::lib
