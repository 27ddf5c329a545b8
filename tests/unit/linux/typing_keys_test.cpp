/*
 * Runs a table of GDK key values and modifier masks through one yes-or-no call that tells a key
 * press which types or edits text from a shortcut, a move or a lone modifier.
 */
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "platform/linux/typing_keys.hpp"

namespace desk = kivo::platform::linux_desktop;

TEST(TypingKeys, CharactersAndEditsTypeShortcutsAndMovesDoNot) {
  struct Case {
    unsigned keyval;
    unsigned modifiers;
    bool types;
  };
  // Shift, Num Lock and AltGr leave a key typing, while Control, Mod1, Super or Meta stop it:
  // Return is true bare and with Shift, false with Control. A dead key is false because it gives
  // no character until the next key.
  const Case cases[] = {
      {GDK_KEY_a, 0, true},
      {GDK_KEY_A, GDK_SHIFT_MASK, true},
      {GDK_KEY_5, GDK_MOD2_MASK, true},  // Num Lock on
      {GDK_KEY_space, 0, true},
      {GDK_KEY_period, 0, true},
      {GDK_KEY_eacute, 0, true},
      {GDK_KEY_at, GDK_MOD5_MASK, true},  // AltGr chooses the character
      {GDK_KEY_BackSpace, 0, true},
      {GDK_KEY_Delete, 0, true},
      {GDK_KEY_KP_Delete, 0, true},
      {GDK_KEY_Return, 0, true},
      {GDK_KEY_KP_Enter, 0, true},
      {GDK_KEY_Return, GDK_SHIFT_MASK, true},
      {GDK_KEY_Return, GDK_CONTROL_MASK, false},  // the panel's Optimize
      {GDK_KEY_a, GDK_CONTROL_MASK, false},
      {GDK_KEY_x, GDK_MOD1_MASK, false},
      {GDK_KEY_x, GDK_SUPER_MASK, false},
      {GDK_KEY_x, GDK_META_MASK, false},
      {GDK_KEY_Tab, 0, false},
      {GDK_KEY_Escape, 0, false},
      {GDK_KEY_Left, 0, false},
      {GDK_KEY_Home, 0, false},
      {GDK_KEY_F5, 0, false},
      {GDK_KEY_Shift_L, GDK_SHIFT_MASK, false},
      {GDK_KEY_Alt_L, 0, false},
      {GDK_KEY_dead_acute, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(desk::types_or_edits(c.keyval, c.modifiers), c.types)
        << gdk_keyval_name(c.keyval) << " with modifiers " << c.modifiers;
}
