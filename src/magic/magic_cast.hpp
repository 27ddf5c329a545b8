#pragma once
// The magic shortcut and the cast it starts: cancel a running cast, ask for consent the first
// time, or copy the focused field's text out, rewrite it through the streaming engine and paste
// the result back into the same field (or leave it on the clipboard).
#include "magic/magic_host.hpp"
#include "magic/magic_state.hpp"

namespace kivo::lib {

// Returns at once; the cast runs as a task, which holds the host until it ends.
void trigger_magic_shortcut(const MagicHostPtr& host_ptr);
void run_magic_cast_pipeline(MagicHostPtr host_ptr);

}  // namespace kivo::lib
