/*
 * Translates accelerators into keysym names and modifier masks, and brings event states back to
 * the same form. X11Shortcuts looks up a keycode from keysym_name, grabs it once per mask from
 * grab_variants, and later compares significant_modifiers of the event with the base mask. The
 * functions share no changing state.
 */
#include "platform/linux/x11_keys.hpp"

#include <algorithm>
#include <utility>

namespace kivo::platform::linux_desktop {

std::optional<std::string> keysym_name(const std::string& key) {
  if (key.size() == 1) {
    char c = key[0];
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if (c >= '0' && c <= '9') return key;
    static const std::pair<char, const char*> punct[] = {
        {',', "comma"},     {'.', "period"},       {'-', "minus"},        {'=', "equal"},
        {';', "semicolon"}, {'/', "slash"},        {'\'', "apostrophe"},  {'`', "grave"},
        {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"},
    };
    for (const auto& [ch, name] : punct)
      if (ch == c) return std::string(name);
    return std::nullopt;
  }
  // The digits are not range-checked: "F99" is returned as it is, and the caller's keysym lookup
  // has to reject it. A lone "F" was already taken as a letter.
  if (key.size() >= 2 && key[0] == 'F' && std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return key;
  static const std::pair<const char*, const char*> named[] = {
      {"Space", "space"},   {"Enter", "Return"},  {"Tab", "Tab"},       {"Escape", "Escape"},
      {"Backspace", "BackSpace"}, {"Delete", "Delete"}, {"Up", "Up"},  {"Down", "Down"},
      {"Left", "Left"},     {"Right", "Right"},   {"Home", "Home"},     {"End", "End"},
      {"PageUp", "Prior"},  {"PageDown", "Next"}, {"Insert", "Insert"}, {"Plus", "plus"},
  };
  for (const auto& [from, to] : named)
    if (key == from) return std::string(to);
  return std::nullopt;
}

unsigned x11_modifier_mask(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kAlt) mask |= kXMod1Mask;
  if (modifiers & kControl) mask |= kXControlMask;
  if (modifiers & kShift) mask |= kXShiftMask;
  if (modifiers & kSuper) mask |= kXMod4Mask;
  return mask;
}

// With base 4 (Control) and Num Lock on 16 this gives 4, 6, 20 and 22. With a zero Num Lock mask
// the duplicates drop out, leaving 4 and 6.
std::vector<unsigned> grab_variants(unsigned base_mask, unsigned numlock_mask) {
  std::vector<unsigned> out;
  for (unsigned extra : {0u, kXLockMask, numlock_mask, kXLockMask | numlock_mask}) {
    unsigned m = base_mask | extra;
    if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
  }
  return out;
}

// State 22 (Control, Lock and Num Lock on 16) becomes 4, the mask stored with the grab.
unsigned significant_modifiers(unsigned state, unsigned numlock_mask) {
  const unsigned relevant = kXShiftMask | kXControlMask | kXMod1Mask | kXMod4Mask;
  return state & relevant & ~numlock_mask & ~kXLockMask;
}

}  // namespace kivo::platform::linux_desktop
