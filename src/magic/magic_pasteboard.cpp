#include "magic/magic_pasteboard.hpp"

#include "platform/clipboard_and_front.hpp"

#include "support/unicode.hpp"

namespace kivo::lib {
namespace {

using namespace std::chrono_literals;

}  // namespace

PasteboardSnapshot snapshot_pasteboard(platform::Pasteboard& pasteboard) {
  PasteboardSnapshot snap;
  auto items = pasteboard.snapshot();
  if (!items) {
    snap.complete = false;
    return snap;
  }
  std::size_t total = 0;
  for (auto& pair : *items) {
    if (pair.bytes.empty()) continue;
    if (snap.pairs.size() >= kSnapshotMaxItems * kSnapshotMaxTypesPerItem || total + pair.bytes.size() > kSnapshotMaxBytes ||
        pair.type.find('\0') != std::string::npos) {
      snap.complete = false;
      continue;
    }
    total += pair.bytes.size();
    snap.pairs.push_back(std::move(pair));
  }
  return snap;
}

bool restore_pasteboard_if_unchanged(platform::Pasteboard& pasteboard, std::optional<std::int64_t> expected,
                                     const PasteboardSnapshot& snapshot) {
  if (expected && pasteboard.change_count() != *expected) return false;
  if (snapshot.pairs.empty()) {
    pasteboard.clear();
    return true;
  }
  return pasteboard.restore(snapshot.pairs);
}

void post_clean_cmd_shortcut(platform::Platform& platform, platform::SyntheticKey key) {
  // The platform posts down, waits 8 ms and posts up.
  (void)platform.keyboard.post_primary_chord(key);
}

std::variant<std::string, CaptureFailure> capture_input_via_clipboard_fallback(platform::Platform& platform) {
  auto& pb = platform.pasteboard;
  auto& clock = platform.clock();
  const PasteboardSnapshot snap = snapshot_pasteboard(pb);
  if (!snap.complete) return CaptureFailure::PasteboardNotBorrowable;
  const std::int64_t before = pb.change_count();
  post_clean_cmd_shortcut(platform, platform::SyntheticKey::A);
  clock.sleep_for(32ms);
  post_clean_cmd_shortcut(platform, platform::SyntheticKey::C);
  clock.sleep_for(16ms);
  bool changed = false;
  for (int i = 0; i < 10; ++i) {
    if (pb.change_count() != before) {
      changed = true;
      break;
    }
    if (i < 9) clock.sleep_for(16ms);
  }
  if (!changed) return CaptureFailure::NoText;
  std::optional<std::string> text = pb.read_text();
  const std::int64_t after = pb.change_count();
  if (after != before) (void)restore_pasteboard_if_unchanged(pb, after, snap);
  if (!text || support::trim_white_space(*text).empty()) return CaptureFailure::NoText;
  return std::move(*text);
}

std::optional<PostedPaste> post_paste(platform::Platform& platform, std::string_view text, std::string* error) {
  PostedPaste posted{0, snapshot_pasteboard(platform.pasteboard)};
  if (!posted.snapshot.complete) {
    if (error) *error = "the clipboard's contents cannot all be saved to put back";
    return std::nullopt;
  }
  auto written = clipboard_and_front::write_clipboard_utf8_and_count(platform, text);
  if (!written.ok()) {
    if (error) *error = written.error();
    return std::nullopt;
  }
  posted.count = written.value();
  post_clean_cmd_shortcut(platform, platform::SyntheticKey::A);
  platform.clock().sleep_for(28ms);
  post_clean_cmd_shortcut(platform, platform::SyntheticKey::V);
  return posted;
}

}  // namespace kivo::lib
