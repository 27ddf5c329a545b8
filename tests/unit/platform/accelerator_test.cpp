/*
 * Checks that shortcut text becomes a modifier mask and one key in a fixed spelling, or an error.
 */
#include <gtest/gtest.h>

#include "platform/shortcuts.hpp"

namespace kivo::platform {
namespace {

TEST(Accelerator, ParsesModifierWordsAndKeysCaseInsensitively) {
  struct Case {
    const char* text;
    std::uint8_t modifiers;
    const char* key;
  } cases[] = {
      {"Alt+Space", kAlt, "Space"},
      {"Option+E", kAlt, "E"},
      {"CmdOrCtrl+Shift+K", kControl | kShift, "K"},
      {" ctrl + space ", kControl, "Space"},
      {"alt+s", kAlt, "S"},
      {"Command+F12", kSuper, "F12"},
      {"Space", 0, "Space"},
      {"Control+Alt+7", kControl | kAlt, "7"},
  };
  // CmdOrCtrl is expected to give Control here, while Command gives Super.
  for (const auto& c : cases) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a.ok()) << c.text << ": " << a.error();
    EXPECT_EQ(a->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(a->key, c.key) << c.text;
  }
  EXPECT_EQ(parse_accelerator("alt + SPACE")->to_string(), "Alt+Space");
}

TEST(Accelerator, RejectsWhatItCannotRead) {
  // Refused are a missing key, an unknown modifier, F25, an empty part between two pluses, a
  // non-ASCII key and two keys.
  for (const char* text : {"", "Alt+", "Alt+Shift", "Hyper+E", "Alt+F25", "Alt++E", "Alt+Ä", "Alt+Space+E"}) {
    EXPECT_FALSE(parse_accelerator(text).ok()) << text;
  }
}

}  // namespace
}  // namespace kivo::platform
