#pragma once
// At the end of a run: an X clipboard lives in the program that serves it, so one this program
// still serves would end with it. A clipboard manager that keeps clipboards (the owner of the
// CLIPBOARD_MANAGER selection) is asked to save it first (its SAVE_TARGETS request), and the run
// ends once it answers or the bound passes: a manager that is stopped or hung never holds the quit.
// Without a manager nothing is asked and the clipboard goes with the program.
#include <chrono>
#include <functional>

namespace kivo::platform::linux_desktop {

// Long enough for a manager to copy a large clipboard on a loaded machine; a quit waits no longer.
inline constexpr std::chrono::milliseconds kClipboardHandoverBound{3000};

enum class Handover {
  NotServed,   // this program does not own the clipboard: nothing to hand over
  NoManager,   // no clipboard manager runs
  Kept,        // the manager answered that it keeps the clipboard
  Refused,     // the manager answered without keeping it
  NoAnswer,    // the bound passed first
};

// Main thread, with the main loop running (the manager fetches the contents through it). `done`
// runs once, on the main thread, when the hand-over is settled; at once (before the call returns)
// when there is nothing to hand over or no one to take it.
void hand_clipboard_to_manager(std::chrono::milliseconds bound, std::function<void(Handover)> done);

}  // namespace kivo::platform::linux_desktop
