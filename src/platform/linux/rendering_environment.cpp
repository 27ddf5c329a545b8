#include "platform/linux/rendering_environment.hpp"

#include <glib.h>

namespace kivo::platform::linux_desktop {

void apply_rendering_environment() {
  // The pages draw on transparent windows. Without compositing mode WebKit lays every update over
  // the old pixels of a transparent view instead of replacing them, so moving parts leave trails;
  // the mode stays on even where the session turned it off for other programs.
  g_unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  // Layers are painted on the CPU. Painting through GL gives every view that has ever drawn its own
  // cache of GPU resources, kept while the view is hidden: on a software GL (most machines without
  // a GPU driver, and every virtual display) that is ordinary memory of the web process, over
  // 100 MB at a 2x scale for the hidden panel once it has painted. These pages are small 2D scenes.
  // A session that chose the other way keeps its choice (FALSE: an existing value is left).
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // The pages' scripts are short event handlers and a small frame loop. JavaScriptCore's
  // optimizing tiers kept recompiling them on worker threads as each key typed into the panel
  // made another handler hot, a sixth of a key's CPU or more, and the code they made ran no
  // faster here than the baseline JIT's (the idle rate fell too). Same rule for a session
  // that chose otherwise.
  g_setenv("JSC_useDFGJIT", "false", FALSE);
}

}  // namespace kivo::platform::linux_desktop
