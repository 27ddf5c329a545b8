#include "platform/linux/x11_shortcuts.hpp"

#include "platform/linux/x11_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {
namespace {

Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

unsigned find_numlock_mask(Display* dpy) {
  unsigned mask = 0;
  KeyCode numlock = XKeysymToKeycode(dpy, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return kXMod2Mask;
  for (int mod = 0; mod < 8; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (numlock && map->modifiermap[mod * map->max_keypermod + k] == numlock) mask = 1u << mod;
  XFreeModifiermap(map);
  return mask ? mask : kXMod2Mask;
}

GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto* self = static_cast<X11Shortcuts*>(data);
  return self->key_event(ev->type == KeyPress, ev->xkey.keycode, ev->xkey.state) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

}  // namespace

X11Shortcuts::X11Shortcuts() {
  if (Display* dpy = x_display()) {
    numlock_mask_ = find_numlock_mask(dpy);
    // Held keys then repeat presses only, so a release means the key went up.
    XkbSetDetectableAutoRepeat(dpy, True, nullptr);
    gdk_window_add_filter(nullptr, filter, this);
  }
}

X11Shortcuts::~X11Shortcuts() {
  if (x_display()) gdk_window_remove_filter(nullptr, filter, this);
}

void X11Shortcuts::ungrab(const Grab& grab) {
  Display* dpy = x_display();
  if (!dpy) return;
  for (unsigned m : grab_variants(grab.mask, numlock_mask_)) XUngrabKey(dpy, static_cast<int>(grab.keycode), m, DefaultRootWindow(dpy));
}

void X11Shortcuts::unregister_all() {
  for (const auto& g : grabs_) ungrab(g);
  grabs_.clear();
  if (Display* dpy = x_display()) XFlush(dpy);
}

support::Status<> X11Shortcuts::register_shortcut(const Accelerator& accelerator) {
  Display* dpy = x_display();
  if (!dpy) return support::fail("no X11 display");
  auto name = keysym_name(accelerator.key);
  if (!name) return support::fail("key " + accelerator.key + " has no X11 key symbol");
  KeySym sym = XStringToKeysym(name->c_str());
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (!code) return support::fail("no key on this keyboard produces " + accelerator.key);
  const unsigned mask = x11_modifier_mask(accelerator.modifiers);
  for (const auto& g : grabs_)
    if (g.keycode == code && g.mask == mask) return support::fail(accelerator.to_string() + " is already registered");

  GdkDisplay* gdisplay = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdisplay);
  for (unsigned m : grab_variants(mask, numlock_mask_))
    XGrabKey(dpy, code, m, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  int error = gdk_x11_display_error_trap_pop(gdisplay);
  Grab grab{accelerator, code, mask};
  if (error) {
    // Some variants may have been taken before the refusal; give them back.
    gdk_x11_display_error_trap_push(gdisplay);
    ungrab(grab);
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(gdisplay);
    if (error == BadAccess) return support::fail(accelerator.to_string() + " is already taken by another program");
    return support::fail("the X server refused " + accelerator.to_string() + " (error " + std::to_string(error) + ")");
  }
  grabs_.push_back(grab);
  return support::Done{};
}

void X11Shortcuts::set_handler(std::function<void(const Accelerator&, ShortcutState)> handler) { handler_ = std::move(handler); }

bool X11Shortcuts::key_event(bool pressed, unsigned keycode, unsigned state) {
  if (!pressed) {
    // The modifiers may go up before the key: a release belongs to the shortcut that went down.
    if (!down_ || down_->keycode != keycode) return false;
    Accelerator fired = down_->accelerator;
    down_.reset();
    // While a grabbed key is down the X server holds a keyboard grab, and the window that had the
    // focus is told it lost it: another program's field reads as unfocused until the key goes up.
    // So the shortcut fires as its key goes up, when that focus is back.
    if (handler_) {
      handler_(fired, ShortcutState::Pressed);
      handler_(fired, ShortcutState::Released);
    }
    return true;
  }
  const unsigned mods = significant_modifiers(state, numlock_mask_);
  for (const auto& g : grabs_) {
    if (g.keycode != keycode || g.mask != mods) continue;
    down_ = g;  // held keys repeat presses only: one shortcut per time the key goes down and up
    return true;
  }
  return false;
}

}  // namespace kivo::platform::linux_desktop
