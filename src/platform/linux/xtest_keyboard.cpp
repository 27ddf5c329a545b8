#include "platform/linux/xtest_keyboard.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "platform/linux/x11_undef.hpp"


namespace kivo::platform::linux_desktop {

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
  bool ok = XTestFakeKeyEvent(d, control, True, 0) && XTestFakeKeyEvent(d, code, True, 0) &&
            XTestFakeKeyEvent(d, code, False, 0);
  // Control goes up even when a press failed, so it is never left held.
  ok = XTestFakeKeyEvent(d, control, False, 0) && ok;
  XFlush(d);
  return ok;
}

}  // namespace kivo::platform::linux_desktop
