#include "platform/linux/web_context.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "platform/linux/page_script.hpp"
#include "platform/linux/page_storage_folders.hpp"
#include "platform/linux/web_process_modules.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// The shared web process releases its caches past half of this and works harder past three
// quarters; it is never killed. Both pages together stay well below it.
constexpr guint kWebProcessMemoryLimitMb = 384;
constexpr double kMemoryPollSeconds = 30;

// Storage in folders the program made and judged; none kept when they cannot be had.
WebKitWebsiteDataManager* new_website_data_manager() {
  const PageStorageFolders folders = prepare_page_storage_folders();
  if (!folders.refused.empty()) {
    std::fprintf(stderr, "kivo-tovli: the pages' storage is kept for this run only (%s)\n", folders.refused.c_str());
    return webkit_website_data_manager_new_ephemeral();
  }
  return webkit_website_data_manager_new("base-data-directory", folders.data.c_str(), "base-cache-directory",
                                         folders.cache.c_str(), nullptr);
}

}  // namespace

WebKitWebContext* new_web_context() {
  // Memory-pressure settings can only be given when a context is built, so the program uses its
  // own context rather than the default one.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  // The strict threshold first: the conservative one must stay below it, and the default strict
  // threshold (one half) would refuse a conservative one of one half.
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
  // WebKit's monitor in the web process reads the whole of /proc/self/smaps (about 1 MB in 1 kB
  // reads, 10-15 ms of CPU, most of it the kernel walking the mappings, which smaps_rollup costs
  // too) on every poll; pages this small move slowly.
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
  WebKitWebsiteDataManager* data = new_website_data_manager();
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure,
                                                  "website-data-manager", data, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(pressure);
  auto modules = web_process_modules_dir();
  if (modules.path) webkit_web_context_set_web_extensions_directory(context, modules.path->c_str());
  if (!modules.refused.empty()) std::fprintf(stderr, "KivoTovli: web process modules not loaded: %s\n", modules.refused.c_str());
  // Every page is a local document from the asset table: nothing to gain from a browser's caches.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void register_app_scheme(WebKitWebContext* context, WebKitURISchemeRequestCallback serve) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

WebKitUserContentManager* new_page_content(std::string_view label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(internals_script(label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, std::string(kMessageHandler).c_str(), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, std::string(kSendHandler).c_str());
  return content;
}

}  // namespace kivo::platform::linux_desktop
