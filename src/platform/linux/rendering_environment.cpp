#include "platform/linux/rendering_environment.hpp"

#include <glib.h>

namespace kivo::platform::linux_desktop {

void apply_rendering_environment() {
  // The pages draw on transparent windows. Without compositing mode WebKit lays every update over
  // the old pixels of a transparent view instead of replacing them, so moving parts leave trails;
  // the mode stays on even where the session turned it off for other programs.
  g_unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
}

}  // namespace kivo::platform::linux_desktop
