// Loaded by WebKit into the web process that shows our pages: the same allocator pacing as the
// window process, decoded images returned when freed, and native events handed to the pages
// without evaluating script.
#include <webkit2/webkit-web-extension.h>

#include "platform/linux/allocator_pacing.hpp"
#include "platform/linux/web_process/page_events.hpp"

namespace {

using namespace kivo::platform::linux_desktop;

constexpr char kPageContextKey[] = "kivo-page-context";

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEventBatchMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) return TRUE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSCContext* context = frame ? webkit_frame_get_js_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!context) return TRUE;
  // The page keeps a reference to its document's context: dropping the last one makes the next
  // batch build the context's wrapper tables again, garbage the collector does not see growing
  // (close to a megabyte a second while the user types). A new document replaces it.
  if (g_object_get_data(G_OBJECT(page), kPageContextKey) != context)
    g_object_set_data_full(G_OBJECT(page), kPageContextKey, g_object_ref(context), g_object_unref);
  (void)deliver_event_batch(context, webkit_web_page_get_uri(page), g_variant_get_bytestring(parameters));
  g_object_unref(context);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kEventModuleReadyMessage, nullptr), nullptr, nullptr,
                                       nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  slow_down_allocator_scavenger();
  give_large_blocks_own_mappings();
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
