#include "platform/linux/rendering_environment.hpp"

#include <glib.h>

namespace kivo::platform::linux_desktop {

void apply_rendering_environment() {
  // Two small windows that change a few times a second are far cheaper painted on the CPU than
  // through a GL compositor per view, which without a GPU renders through software GL on every
  // core and keeps its buffers in both processes. The web process reads this from its
  // environment; a value the user set wins.
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
}

}  // namespace kivo::platform::linux_desktop
