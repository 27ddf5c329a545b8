#pragma once
// Accelerators in X11 terms: the keysym name of a key and the modifier mask, and the grab
// variants that make a shortcut fire whatever the state of Caps Lock and Num Lock.
#include <optional>
#include <string>
#include <vector>

#include "platform/shortcuts.hpp"

namespace kivo::platform::linux_desktop {

// X11 modifier bits (as in X.h) so that this stays free of X headers.
inline constexpr unsigned kXShiftMask = 1u << 0;
inline constexpr unsigned kXLockMask = 1u << 1;
inline constexpr unsigned kXControlMask = 1u << 2;
inline constexpr unsigned kXMod1Mask = 1u << 3;  // Alt
inline constexpr unsigned kXMod2Mask = 1u << 4;  // Num Lock on most keyboards
inline constexpr unsigned kXMod4Mask = 1u << 6;  // Super

// "A" -> "a", "Enter" -> "Return", "," -> "comma"; nullopt for a key X11 has no name for.
std::optional<std::string> keysym_name(const std::string& key);

unsigned x11_modifier_mask(std::uint8_t modifiers);

// The modifier states to grab for one shortcut: base, with Lock, with Num Lock, with both.
std::vector<unsigned> grab_variants(unsigned base_mask, unsigned numlock_mask);

// The state of a key event reduced to the shortcut modifiers (Lock and Num Lock dropped).
unsigned significant_modifiers(unsigned state, unsigned numlock_mask);

}  // namespace kivo::platform::linux_desktop
