#pragma once
// The user's clipboard while the magic rewrite borrows it, and for a while after: it goes back once
// the borrow is done, and comes back again when what it was borrowed for shows up on it later: a
// copy the field's application makes after the program stopped waiting for it, or a clipboard
// manager that takes the clipboard over with the text the program put there or asked for. A change
// to anything else is somebody's own copy and ends the watch. The owner or the change count alone
// cannot say so: a manager's takeover moves both and keeps the contents.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "magic/magic_pasteboard.hpp"

namespace kivo::lib {

// How long the user's clipboard is watched after it went back, and after a capture stopped waiting
// for the copy it asked for.
inline constexpr std::chrono::milliseconds kWatchAfterPutBack{3000};
inline constexpr std::chrono::milliseconds kWatchAfterGivingUp{20000};

struct ClipboardLoan {
  std::uint64_t id = 0;   // from begin_clipboard_loan
  PasteboardSnapshot user;  // what goes back
  std::int64_t count = 0;   // the change count of the borrow's own last change
  // The text the clipboard was borrowed for: what the program wrote, or the copy it asked for.
  std::optional<std::string> borrowed;
  // While that copy has not come: the window whose application was asked for it.
  std::optional<std::uint32_t> copier;
};

// A borrow begins: the watches of earlier ones end, so that none puts an old clipboard back over a
// newer borrow.
std::uint64_t begin_clipboard_loan();

// Puts the user's clipboard back when it still holds what it was borrowed for (the borrow's own
// change, or the borrowed text in another owner's hands), then watches it for `watch` on a worker.
// False when somebody else's copy is there, which stays.
bool give_back_clipboard(platform::Platform& platform, ClipboardLoan loan,
                         std::chrono::milliseconds watch = kWatchAfterPutBack);

// Watches a clipboard whose copy has not come yet (`loan.copier` set, `loan.count` the count
// before it was asked for): when that copy comes, the user's clipboard goes back.
void watch_for_late_copy(platform::Platform& platform, ClipboardLoan loan);

// The clipboard has changed since `count` but still holds `text` (another program took it over
// with it).
bool taken_over_with(platform::Pasteboard& pasteboard, std::int64_t count, const std::string& text);

}  // namespace kivo::lib
