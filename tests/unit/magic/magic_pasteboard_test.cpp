// Which clipboards the magic optimizer may borrow: only one it can save whole and put back.
#include <gtest/gtest.h>

#include "magic/magic_pasteboard.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace kivo::lib {
namespace {

using platform::PasteboardItem;

std::vector<PasteboardItem> pairs(std::size_t count, std::size_t bytes_each) {
  std::vector<PasteboardItem> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({"type/" + std::to_string(i), std::string(bytes_each, 'x')});
  return out;
}

TEST(MagicPasteboard, OnlyAClipboardSavedWholeIsBorrowable) {
  const struct {
    const char* what;
    std::vector<PasteboardItem> contents;
    bool fails;
    bool complete;
    std::size_t kept;
  } cases[] = {
      {"empty", {}, false, true, 0},
      {"text and html", {{"public.utf8-plain-text", "hi"}, {"public.html", "<b>hi</b>"}}, false, true, 2},
      {"empty data is left out", {{"a", ""}, {"b", "x"}}, false, true, 1},
      {"as many pairs as can be kept", pairs(kSnapshotMaxItems * kSnapshotMaxTypesPerItem, 1), false, true,
       kSnapshotMaxItems * kSnapshotMaxTypesPerItem},
      {"one pair too many", pairs(kSnapshotMaxItems * kSnapshotMaxTypesPerItem + 1, 1), false, false, 384},
      {"an image past the size cap", {{"public.png", std::string(kSnapshotMaxBytes + 1, 'x')}}, false, false, 0},
      {"a type name with a NUL", {{std::string("bad\0type", 8), "x"}}, false, false, 0},
      {"an owner that does not answer", {{"public.utf8-plain-text", "hi"}}, true, false, 0},
  };
  for (const auto& c : cases) {
    platform::sim::SimDesktop d;
    ASSERT_TRUE(d.pasteboard.restore(c.contents)) << c.what;
    d.pasteboard.set_snapshot_fails(c.fails);
    const auto snap = snapshot_pasteboard(d.pasteboard);
    EXPECT_EQ(snap.complete, c.complete) << c.what;
    EXPECT_EQ(snap.pairs.size(), c.kept) << c.what;
  }
}

TEST(MagicPasteboard, PasteDoesNotBorrowAClipboardItCannotPutBack) {
  platform::sim::SimDesktop d;
  d.pasteboard.external_copy("the user's copy");
  d.pasteboard.set_snapshot_fails(true);
  std::string error;
  auto platform = d.platform();
  EXPECT_FALSE(post_paste(platform, "rewrite", &error));
  EXPECT_EQ(error, "the clipboard's contents cannot all be saved to put back");
  EXPECT_EQ(d.pasteboard.read_text(), "the user's copy");
  EXPECT_FALSE(d.log.contains("key.primary V"));
}

}  // namespace
}  // namespace kivo::lib
