/*
 * Checks the steps from a shortcut's text to an X11 key grab and back to a key event. The parsed
 * accelerator gives a key, turned into a keysym name, and modifiers, turned into a mask. That mask
 * is widened into one grab per lock state, and an event's state is later cut back to the same
 * mask, so both sides must agree on which bits are locks.
 */
#include <gtest/gtest.h>

#include "platform/linux/x11_keys.hpp"

namespace desk = kivo::platform::linux_desktop;
using kivo::platform::parse_accelerator;

TEST(X11Keys, KeysymNamesForEveryParsedKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"Alt+Space", "space"}, {"Alt+E", "e"},         {"CmdOrCtrl+Shift+K", "k"}, {"Ctrl+7", "7"},
      {"Alt+F12", "F12"},     {"Alt+Enter", "Return"}, {"Alt+,", "comma"},        {"Alt+PageUp", "Prior"},
      {"Alt+Backspace", "BackSpace"}, {"Alt+\\", "backslash"}, {"Alt+Plus", "plus"}, {"Alt+ArrowLeft", "Left"},
  };
  for (const auto& [text, name] : cases) {
    auto acc = parse_accelerator(text);
    ASSERT_TRUE(acc.ok()) << text;
    // An empty result compares unequal to a name, so a key without a keysym fails here too.
    EXPECT_EQ(desk::keysym_name(acc->key), name) << text;
  }
  EXPECT_FALSE(desk::keysym_name("NoSuchKey").has_value());
}

TEST(X11Keys, ModifierMasks) {
  auto acc = parse_accelerator("CmdOrCtrl+Shift+Alt+Super+K");
  ASSERT_TRUE(acc.ok());
  EXPECT_EQ(desk::x11_modifier_mask(acc->modifiers),
            desk::kXControlMask | desk::kXShiftMask | desk::kXMod1Mask | desk::kXMod4Mask);
  EXPECT_EQ(desk::x11_modifier_mask(parse_accelerator("Option+E")->modifiers), desk::kXMod1Mask);
}

// X matches a grab's modifiers exactly, so two locks need 2 x 2 = 4 grabs. The comparison also
// fixes their order.
TEST(X11Keys, GrabVariantsCoverCapsAndNumLock) {
  auto v = desk::grab_variants(desk::kXMod1Mask, desk::kXMod2Mask);
  const std::vector<unsigned> expected = {desk::kXMod1Mask, desk::kXMod1Mask | desk::kXLockMask,
                                          desk::kXMod1Mask | desk::kXMod2Mask,
                                          desk::kXMod1Mask | desk::kXLockMask | desk::kXMod2Mask};
  EXPECT_EQ(v, expected);
  // A keyboard without Num Lock gives two distinct grabs, not duplicates the server would refuse.
  EXPECT_EQ(desk::grab_variants(desk::kXMod1Mask, 0).size(), 2u);
}

TEST(X11Keys, LockStatesDoNotChangeWhichShortcutFired) {
  unsigned numlock = desk::kXMod2Mask;
  // Mod1, Lock and Mod2 together come back as Mod1 alone, the mask the shortcut was registered
  // with.
  EXPECT_EQ(desk::significant_modifiers(desk::kXMod1Mask | desk::kXLockMask | numlock, numlock), desk::kXMod1Mask);
  // Mouse buttons held (bits above the modifiers) are ignored too.
  EXPECT_EQ(desk::significant_modifiers(desk::kXControlMask | (1u << 8), numlock), desk::kXControlMask);
  EXPECT_EQ(desk::significant_modifiers(desk::kXShiftMask | desk::kXMod4Mask, numlock), desk::kXShiftMask | desk::kXMod4Mask);
}
