#pragma once
// How the program's pages are set up in WebKit: the web context (memory pressure, the module
// folder, the cache model) and a page's content manager (the internals script and the message
// handler). The desktop bridge and the benchmark floors build their pages with these same
// functions, so that a floor costs what the program's own setup costs.
#include <webkit2/webkit2.h>

#include <string_view>

namespace kivo::platform::linux_desktop {

// A new context, owned by the caller. Module folder problems are reported on stderr. The pages'
// storage is kept in page_storage_folders.hpp's folders, or for the run only when they are refused.
WebKitWebContext* new_web_context();

// Serves the program's own origin through `serve`, as a secure, CORS-enabled scheme.
void register_app_scheme(WebKitWebContext* context, WebKitURISchemeRequestCallback serve);

// A content manager, owned by the caller, that injects the internals object for window `label`
// and registers the message handler with reply; the caller connects its message signal.
WebKitUserContentManager* new_page_content(std::string_view label);

}  // namespace kivo::platform::linux_desktop
