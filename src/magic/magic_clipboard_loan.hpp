#pragma once
// The user's clipboard while the magic rewrite borrows it, and for a while after: it goes back once
// the borrow is done, and comes back again when what it was borrowed for shows up on it later: a
// copy the program's own keys asked of the field's application, made after the program stopped
// waiting for it, or a clipboard manager that takes the clipboard over with a text the program put
// there or had copied. Any other change is somebody's own copy and ends the watch: above all one the
// field's application makes after the user's own input (X stamps each owner with the time of the
// event that made it copy, or of its copy). The owner or the contents alone cannot say so: a
// manager's takeover moves the owner and keeps the contents, and the user may copy the rewrite from
// the field.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // The texts the clipboard was borrowed for: what the program wrote, and what its keys copied.
  // None yet while the copy asked for has not come.
  std::vector<std::string> borrowed;
  // The field's window and the span of the program's keys to it: a change by its application is
  // the program's own only when stamped within that span, or after it before anyone pressed a key
  // or a button.
  std::optional<std::uint32_t> field;
  std::optional<KeySpan> keys;
};

// A change by the field's application since `since` that the program's own keys made.
bool own_copy_since(platform::Platform& platform, const ClipboardLoan& loan, std::int64_t since);

// A borrow begins: the watches of earlier ones end, so that none puts an old clipboard back over a
// newer borrow.
std::uint64_t begin_clipboard_loan();

// Puts the user's clipboard back when it still holds what it was borrowed for (the borrow's own
// change, or the borrowed text in another owner's hands), then watches it for `watch` on a worker.
// False when somebody else's copy is there, which stays.
bool give_back_clipboard(platform::Platform& platform, ClipboardLoan loan,
                         std::chrono::milliseconds watch = kWatchAfterPutBack);

// Watches a clipboard whose copy has not come yet (`loan.borrowed` empty, `loan.count` the count
// before it was asked for): when that copy comes, the user's clipboard goes back.
void watch_for_late_copy(platform::Platform& platform, ClipboardLoan loan);

// The clipboard has changed since `count` but still holds `text` (another program took it over
// with it).
bool taken_over_with(platform::Pasteboard& pasteboard, std::int64_t count, const std::string& text);

}  // namespace kivo::lib
