/*
 * Passes a JSON batch to a function the page itself defines, and gives up early on a foreign
 * address, a missing function or JSON that is not an array.
 */
#include "platform/linux/web_process/page_events.hpp"

#include <jsc/jsc.h>

#include <memory>

#include "platform/linux/app_origin.hpp"

namespace kivo::platform::linux_desktop {
namespace {

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

}  // namespace

bool deliver_event_batch(JSCContext* context, const char* page_uri, const char* batch_json) {
  if (!context || !batch_json || !page_uri || !app_request_path(page_uri)) return false;
  std::unique_ptr<JSCValue, Unref> fn(jsc_context_get_value(context, kBatchDispatchFunction));
  bool delivered = false;
  if (fn && jsc_value_is_function(fn.get())) {
    std::unique_ptr<JSCValue, Unref> batch(jsc_value_new_from_json(context, batch_json));
    if (batch && jsc_value_is_array(batch.get())) {
      // The result is kept only so that its reference is released. Delivered becomes true once the
      // call was made, even if the page's function threw.
      std::unique_ptr<JSCValue, Unref> result(jsc_value_function_call(fn.get(), JSC_TYPE_VALUE, batch.get(), G_TYPE_NONE));
      delivered = true;
    }
  }
  // A malformed batch or a throwing page must not leave an exception for the page's next script.
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  return delivered;
}

}  // namespace kivo::platform::linux_desktop
