#pragma once
// Reading and replacing another application's field with the shortcuts a user would press
// (select all, copy, paste), the pasteboard as the carrier. The user's pasteboard is saved before
// it is borrowed and put back afterwards unless someone else wrote to it meanwhile (after a paste,
// once the field has taken the text: magic_paste_back). Callers run these on blocking workers:
// they sleep between key events.
#include <chrono>
#include <cstdint>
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
// Puts the snapshot back unless the change count moved past `expected`.
bool restore_pasteboard_if_unchanged(platform::Pasteboard& pasteboard, std::optional<std::int64_t> expected,
                                     const PasteboardSnapshot& snapshot);
// Primary modifier (Command; Control on Linux) plus the key, with 8 ms between down and up.
void post_clean_cmd_shortcut(platform::Platform& platform, platform::SyntheticKey key);

enum class CaptureFailure { NoText, PasteboardNotBorrowable };
// Select all, copy, read, restore. The copied text (untrimmed) when it has non-blank content.
std::variant<std::string, CaptureFailure> capture_input_via_clipboard_fallback(platform::Platform& platform);

// A paste on its way: what to put back once the field has taken the text.
struct PostedPaste {
  std::int64_t count = 0;  // the change count the write produced
  PasteboardSnapshot snapshot;
};
// Snapshot, write, select all, paste. None (nothing posted) when the pasteboard cannot be borrowed
// or the write failed; `error` then says why.
std::optional<PostedPaste> post_paste(platform::Platform& platform, std::string_view text, std::string* error = nullptr);

}  // namespace kivo::lib
