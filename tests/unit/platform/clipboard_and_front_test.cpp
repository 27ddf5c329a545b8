/*
 * Checks clipboard writes and the frontmost-application test against a simulated desktop. Each
 * write goes through the platform object to a fake pasteboard, whose text and change count then
 * show whether the contents were replaced or left alone.
 */
#include <gtest/gtest.h>

#include "platform/clipboard_and_front.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace kivo::clipboard_and_front {
namespace {

using platform::PasteboardWrite;

TEST(WriteClipboard, WritesPlainTextAndMovesTheChangeCount) {
  platform::sim::SimDesktop desktop;
  auto p = desktop.platform();
  auto before = desktop.pasteboard.change_count();
  auto count = write_clipboard_utf8_and_count(p, "héllo");
  ASSERT_TRUE(count.ok());
  EXPECT_GT(*count, before);
  EXPECT_EQ(desktop.pasteboard.read_text(), std::optional<std::string>("héllo"));
  EXPECT_TRUE(write_clipboard_utf8(p, "").ok());  // empty text is refused by callers, not here
}

TEST(WriteClipboard, NulIsRefusedAndTheUsersClipboardSurvives) {
  platform::sim::SimDesktop desktop;
  auto p = desktop.platform();
  desktop.pasteboard.external_copy("keep me");
  // Taken after the user's copy, so any later movement could only come from the refused write.
  auto count = desktop.pasteboard.change_count();
  // The length is given because a string built from the bare literal would stop at the NUL and
  // hold only "a".
  EXPECT_EQ(write_clipboard_utf8(p, std::string("a\0b", 3)).error(), kClipboardNulText);
  EXPECT_EQ(desktop.pasteboard.read_text(), std::optional<std::string>("keep me"));
  EXPECT_EQ(desktop.pasteboard.change_count(), count);
}

TEST(WriteClipboard, BackendFailuresKeepTheirTextsAndTheOldContents) {
  struct Row {
    PasteboardWrite result;
    std::string_view text;
  } rows[] = {{PasteboardWrite::Unavailable, kClipboardUnavailableText},
              {PasteboardWrite::NoPasteboard, kClipboardNoPasteboardText},
              {PasteboardWrite::StringCreation, kClipboardStringText},
              {PasteboardWrite::Refused, kClipboardWriteText}};
  for (const auto& r : rows) {
    // A fresh desktop for each row keeps a forced result from leaking into the next.
    platform::sim::SimDesktop desktop;
    auto p = desktop.platform();
    desktop.pasteboard.external_copy("keep me");
    desktop.pasteboard.set_write_result(r.result);
    EXPECT_EQ(write_clipboard_utf8(p, "new").error(), r.text);
    EXPECT_EQ(desktop.pasteboard.read_text(), std::optional<std::string>("keep me"));
  }
  platform::sim::SimDesktop desktop;
  auto p = desktop.platform();
  // A pasteboard that is unavailable as a whole gives the same text as a write that reports
  // Unavailable.
  desktop.pasteboard.set_unavailable(true);
  EXPECT_EQ(write_clipboard_utf8(p, "new").error(), kClipboardUnavailableText);
}

TEST(FrontmostApp, OnlyThisProcessCounts) {
  platform::sim::SimDesktop desktop;
  auto p = desktop.platform();
  desktop.workspace.set_frontmost(desktop.process.pid());
  EXPECT_TRUE(is_kivo_frontmost_app(p));
  desktop.workspace.add_app({999, "Other", "x.other"});
  desktop.workspace.set_frontmost(999);
  EXPECT_FALSE(is_kivo_frontmost_app(p));
  // No frontmost application, and process id 0, both count as not being in front.
  desktop.workspace.set_frontmost(std::nullopt);
  EXPECT_FALSE(is_kivo_frontmost_app(p));
  desktop.workspace.set_frontmost(0);
  EXPECT_FALSE(is_kivo_frontmost_app(p));
  // The pool wrapper hands back what the callable returns.
  EXPECT_EQ(with_autorelease_pool([] { return 7; }), 7);
}

}  // namespace
}  // namespace kivo::clipboard_and_front
