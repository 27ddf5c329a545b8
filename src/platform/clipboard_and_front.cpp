/*
 * Writes text to the pasteboard and confirms the write by comparing change counts, and tells
 * whether the frontmost process is this one. write_clipboard_utf8 is the counting version with the
 * number dropped, so both apply the same checks and give the same error texts.
 */
#include "platform/clipboard_and_front.hpp"

namespace kivo::clipboard_and_front {

support::Result<std::int64_t> write_clipboard_utf8_and_count(platform::Platform& platform, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return support::fail(std::string(kClipboardNulText));
  auto& pasteboard = platform.pasteboard;
  std::int64_t before = pasteboard.change_count();
  // A negative count means the pasteboard can't be reached; nothing has been written yet.
  if (before < 0) return support::fail(std::string(kClipboardUnavailableText));
  // The backend builds its copy of the text before it replaces the old contents.
  switch (pasteboard.write_text(text)) {
    case platform::PasteboardWrite::Ok:
      break;
    case platform::PasteboardWrite::Unavailable:
      return support::fail(std::string(kClipboardUnavailableText));
    case platform::PasteboardWrite::NoPasteboard:
      return support::fail(std::string(kClipboardNoPasteboardText));
    case platform::PasteboardWrite::StringCreation:
      return support::fail(std::string(kClipboardStringText));
    case platform::PasteboardWrite::Refused:
      return support::fail(std::string(kClipboardWriteText));
  }
  std::int64_t after = pasteboard.own_change_count();
  // The backend's Ok is not enough: a count of 7 before and still 7 after is reported as a failed
  // write.
  if (after == before) return support::fail(std::string(kClipboardWriteText));
  return after;
}

support::Status<> write_clipboard_utf8(platform::Platform& platform, std::string_view text) {
  auto written = write_clipboard_utf8_and_count(platform, text);
  if (!written.ok()) return support::fail(written.error());
  return support::Done{};
}

bool is_kivo_frontmost_app(platform::Platform& platform) {
  // No frontmost pid at all also answers false.
  auto front = platform.workspace.frontmost_pid();
  return front && *front > 0 && *front == platform.process.pid();
}

}  // namespace kivo::clipboard_and_front
