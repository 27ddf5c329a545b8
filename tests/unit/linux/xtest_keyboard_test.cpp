#include <gtest/gtest.h>

#include "platform/linux/xtest_keyboard.hpp"

namespace desk = kivo::platform::linux_desktop;

namespace {

// A usual layout: two keys per modifier row (Shift, Lock, Control, Mod1..Mod5).
desk::ModifierMap usual_map() {
  return desk::ModifierMap{2, {50, 62,    // Shift_L, Shift_R
                               66, 0,     // Caps_Lock
                               37, 105,   // Control_L, Control_R
                               64, 108,   // Alt_L, Alt_R
                               77, 0,     // Num_Lock
                               0, 0,      //
                               133, 134,  // Super_L, Super_R
                               92, 0}};   // ISO_Level3_Shift
}

std::array<char, 32> held(std::initializer_list<int> codes) {
  std::array<char, 32> keys{};
  for (int c : codes) keys[static_cast<std::size_t>(c / 8)] |= static_cast<char>(1 << (c % 8));
  return keys;
}

}  // namespace

TEST(XTestKeyboard, HeldModifiersThatWouldChangeTheChordAreLetGo) {
  const std::vector<std::uint8_t> toggles{77, 66};
  const struct {
    std::initializer_list<int> down;
    std::vector<std::uint8_t> lifted;
  } cases[] = {
      {{}, {}},
      {{64, 26}, {64}},                 // the shortcut's Alt still held with its E
      {{50, 108, 133}, {50, 108, 133}}, // Shift, right Alt, Super
      {{37, 105}, {}},                  // Control is part of the chord
      {{66, 77}, {}},                   // Caps Lock and Num Lock are locks
      {{92}, {92}},
  };
  for (const auto& c : cases) EXPECT_EQ(desk::held_modifiers_to_lift(held(c.down), usual_map(), toggles), c.lifted);
}

TEST(XTestKeyboard, AShortOrEmptyModifierMapLiftsNothing) {
  EXPECT_TRUE(desk::held_modifiers_to_lift(held({64}), desk::ModifierMap{}, {}).empty());
  EXPECT_TRUE(desk::held_modifiers_to_lift(held({64}), desk::ModifierMap{2, {50, 62, 66}}, {}).empty());
}
