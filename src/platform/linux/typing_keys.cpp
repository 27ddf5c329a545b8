#include "platform/linux/typing_keys.hpp"

#include <gdk/gdk.h>

namespace kivo::platform::linux_desktop {

bool types_or_edits(unsigned keyval, unsigned modifiers) {
  constexpr unsigned kShortcutModifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK;
  if (modifiers & kShortcutModifiers) return false;
  switch (keyval) {
    case GDK_KEY_BackSpace:
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return true;
    default:
      break;
  }
  // Tab, Escape and the other control characters move or leave; they type nothing.
  const guint32 ch = gdk_keyval_to_unicode(keyval);
  return ch >= 0x20 && ch != 0x7f;
}

}  // namespace kivo::platform::linux_desktop
