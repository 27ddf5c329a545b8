/*
 * Posts Control plus a letter as synthetic key events and reads the X server's clock. Both
 * operations hold the connection's mutex for their whole run, so a clock reading on the same
 * object falls before or after a chord, not inside it. A chord looks up its keycodes, releases the
 * modifiers that held_modifiers_to_lift picks from the current key state, then presses and
 * releases with a pause between. Without a display either call ends before anything is sent.
 */
#include "platform/linux/xtest_keyboard.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr int kLockRow = 1;
constexpr int kControlRow = 2;

bool is_down(const std::array<char, 32>& keys, std::uint8_t code) {
  // The key state is one bit per keycode, low bit first: code 37 is byte 4, bit 5.
  return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1u;
}

ModifierMap read_modifier_map(Display* d) {
  ModifierMap map;
  XModifierKeymap* xmap = XGetModifierMapping(d);
  // A failed query leaves per_modifier at 0, which held_modifiers_to_lift takes as nothing to
  // lift.
  if (!xmap) return map;
  map.per_modifier = xmap->max_keypermod;
  map.keycodes.assign(xmap->modifiermap, xmap->modifiermap + 8 * xmap->max_keypermod);
  XFreeModifiermap(xmap);
  return map;
}

}  // namespace

std::vector<std::uint8_t> held_modifiers_to_lift(const std::array<char, 32>& keys_down, const ModifierMap& map,
                                                 const std::vector<std::uint8_t>& toggles) {
  std::vector<std::uint8_t> out;
  if (map.per_modifier <= 0 || map.keycodes.size() < 8u * static_cast<std::size_t>(map.per_modifier)) return out;
  for (int row = 0; row < 8; ++row) {
    if (row == kLockRow || row == kControlRow) continue;
    for (int i = 0; i < map.per_modifier; ++i) {
      const std::uint8_t code = map.keycodes[static_cast<std::size_t>(row * map.per_modifier + i)];
      if (code == 0 || !is_down(keys_down, code)) continue;
      // Skipping the Lock row is not enough, because Num Lock usually sits in one of the Mod rows.
      if (std::find(toggles.begin(), toggles.end(), code) != toggles.end()) continue;
      if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
    }
  }
  return out;
}

bool XTestKeyboard::post_primary_chord(SyntheticKey key) {
  std::lock_guard<std::mutex> g(x_.mutex());
  Display* d = x_.display();
  if (!d) return false;
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) return false;
  KeySym sym = key == SyntheticKey::A ? XK_a : key == SyntheticKey::C ? XK_c : XK_v;
  KeyCode control = XKeysymToKeycode(d, XK_Control_L);
  KeyCode code = XKeysymToKeycode(d, sym);
  if (!control || !code) return false;

  std::array<char, 32> keys{};
  XQueryKeymap(d, keys.data());
  std::vector<std::uint8_t> toggles;
  for (KeySym lock : {XK_Num_Lock, XK_Caps_Lock, XK_Scroll_Lock})
    if (KeyCode c = XKeysymToKeycode(d, lock)) toggles.push_back(c);
  for (std::uint8_t held : held_modifiers_to_lift(keys, read_modifier_map(d), toggles))
    XTestFakeKeyEvent(d, held, False, 0);

  bool ok = XTestFakeKeyEvent(d, control, True, 0) && XTestFakeKeyEvent(d, code, True, 0);
  // Without this flush the presses could wait in Xlib's buffer through the pause and leave
  // together with the releases.
  XFlush(d);
  std::this_thread::sleep_for(std::chrono::milliseconds(8));
  // The call stands left of && so that the release is sent even when ok is already false.
  ok = XTestFakeKeyEvent(d, code, False, 0) && ok;
  // Control goes up even when a press failed, so it is never left held.
  ok = XTestFakeKeyEvent(d, control, False, 0) && ok;
  XFlush(d);
  return ok;
}

std::optional<InputTime> XTestKeyboard::input_time() {
  std::lock_guard<std::mutex> g(x_.mutex());
  Display* d = x_.display();
  if (!d) return std::nullopt;
  if (clock_window_ == 0) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    clock_window_ = XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                                  &attributes);
    if (clock_window_ == 0) return std::nullopt;
  }
  const unsigned char byte = 0;
  // Writing the same byte again still raises PropertyNotify, so the value does not matter.
  XChangeProperty(d, clock_window_, x_.atom("KIVO_INPUT_CLOCK"), XA_INTEGER, 8, PropModeReplace, &byte, 1);
  // The notice comes before the round trip's answer: it is queued once XSync returns.
  XSync(d, False);
  std::optional<InputTime> time;
  XEvent event;
  // Takes only this window's property events off the queue; the last one read wins, and none
  // leaves the result empty.
  while (XCheckTypedWindowEvent(d, clock_window_, PropertyNotify, &event))
    time = static_cast<InputTime>(event.xproperty.time);
  return time;
}

}  // namespace kivo::platform::linux_desktop
