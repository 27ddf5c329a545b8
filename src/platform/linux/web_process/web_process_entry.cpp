// Loaded by WebKit into the web process that shows our pages: the same allocator pacing as the
// window process, where no code of ours runs otherwise.
#include <webkit2/webkit-web-extension.h>

#include "platform/linux/allocator_pacing.hpp"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  kivo::platform::linux_desktop::slow_down_allocator_scavenger();
}
