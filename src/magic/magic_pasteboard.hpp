#pragma once
// Reading and replacing another application's field with the shortcuts a user would press
// (select all, copy, paste), the pasteboard as the carrier. The user's pasteboard is saved before
// it is borrowed and put back afterwards unless someone else wrote to it meanwhile (after a paste,
// once the field has taken the text: magic_paste_back; magic_clipboard_loan watches it after).
// Callers run these on blocking workers: they sleep between key events.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.hpp"
#include "support/result.hpp"

namespace kivo::lib {

inline constexpr std::size_t kSnapshotMaxItems = 16;
inline constexpr std::size_t kSnapshotMaxTypesPerItem = 24;
inline constexpr std::size_t kSnapshotMaxBytes = 12u * 1024 * 1024;

struct PasteboardSnapshot {
  std::vector<platform::PasteboardItem> pairs;
  // False when something had to be left out: putting this back would lose the user's data, so a
  // pasteboard with such a snapshot is not borrowed.
  bool complete = true;
};

PasteboardSnapshot snapshot_pasteboard(platform::Pasteboard& pasteboard);
// Puts the snapshot back (an empty one as an empty clipboard); magic_clipboard_loan says when.
bool put_back_pasteboard(platform::Pasteboard& pasteboard, const PasteboardSnapshot& snapshot);
// Primary modifier (Command; Control on Linux) plus the key, with 8 ms between down and up.
void post_clean_cmd_shortcut(platform::Platform& platform, platform::SyntheticKey key);

// How long a capture waits for the copy it asked for: an application may be busy or stopped
// when the keys come, and handle them late.
inline constexpr std::chrono::milliseconds kCopyAnswerBound{6000};
// How long a copy may still take once the application answers again (it has handled the keys).
inline constexpr std::chrono::milliseconds kCopyAfterAnswer{400};

// The input times the program's own keys were stamped within: from before the first to after the
// last.
struct KeySpan {
  platform::InputTime from = 0;
  platform::InputTime to = 0;
};

struct CopySource {
  // Only a copy by the application of this window, stamped with the time of the program's own
  // keys, counts, where the pasteboard can tell who copied.
  std::optional<std::uint32_t> window;
  // Whether that application answers now (it runs, so it has handled the keys sent before). May
  // block for a while.
  std::function<bool()> answers;
};

enum class CaptureFailure {
  NoText,                   // the application handled the keys and copied nothing (or blank text)
  NoAnswer,                 // no copy within kCopyAnswerBound while the application did not answer
  PasteboardNotBorrowable,  // the user's clipboard could not be saved whole
};
// Select all, copy, read, restore. The copied text (untrimmed) when it has non-blank content. A copy
// that comes after the capture gave up is followed by the user's clipboard again.
std::variant<std::string, CaptureFailure> capture_input_via_clipboard_fallback(platform::Platform& platform,
                                                                              const CopySource& source);

// A paste on its way: what to put back once the field has taken the text.
struct PostedPaste {
  std::int64_t count = 0;  // the change count the write produced
  PasteboardSnapshot snapshot;
  std::uint64_t loan = 0;  // begin_clipboard_loan's id
};
// Snapshot, write, select all, paste. None (nothing posted) when the pasteboard cannot be borrowed
// or the write failed; `error` then says why.
std::optional<PostedPaste> post_paste(platform::Platform& platform, std::string_view text, std::string* error = nullptr);

}  // namespace kivo::lib
