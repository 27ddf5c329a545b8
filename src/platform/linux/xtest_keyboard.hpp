#pragma once
// Synthetic Control+key chords through XTest. X11 has no secure keyboard entry.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/linux/x11_connection.hpp"
#include "platform/pasteboard.hpp"

namespace kivo::platform::linux_desktop {

// The modifier map as Xlib gives it: eight rows (Shift, Lock, Control, Mod1..Mod5) of
// `per_modifier` keycodes each, 0 for an empty slot.
struct ModifierMap {
  int per_modifier = 0;
  std::vector<std::uint8_t> keycodes;
};

// The modifier keys held down (bits of XQueryKeymap) that would turn Control+key into another
// chord: Shift, Alt, Super and the like. Control stays (the chord holds it anyway); Caps Lock and
// the keys given in `toggles` (Num Lock) are locks, not held chords.
std::vector<std::uint8_t> held_modifiers_to_lift(const std::array<char, 32>& keys_down, const ModifierMap& map,
                                                 const std::vector<std::uint8_t>& toggles);

class XTestKeyboard final : public Keyboard {
 public:
  // The user's held modifiers are let go first, so the target sees Control and the key alone (the
  // magic shortcut fires while its Alt is still down). Down and up are 8 ms apart.
  bool post_primary_chord(SyntheticKey key) override;
  // The server's time, from a property change on a window of this connection: the server stamps
  // the keys this connection posts as it handles them, in order with the change.
  std::optional<InputTime> input_time() override;
  bool secure_input_enabled() override { return false; }

 private:
  X11Connection x_;
  unsigned long clock_window_ = 0;
};

}  // namespace kivo::platform::linux_desktop
