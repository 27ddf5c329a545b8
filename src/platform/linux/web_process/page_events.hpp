#pragma once
// Native events reach a page as one user message per batch: the window process sends the batch's
// JSON text and the module in the web process hands it to the page's dispatch function. Unlike a
// script evaluation, nothing is compiled and no reply travels back, so a batch costs each process
// one main-loop turn instead of two.
typedef struct _JSCContext JSCContext;

namespace kivo::platform::linux_desktop {

// Window process -> web process: a batch, "[[name, payload], ...]", as a byte string.
inline constexpr const char* kEventBatchMessage = "kivo-events";
// Web process -> window process, once per page: batches can go by message from now on.
inline constexpr const char* kEventModuleReadyMessage = "kivo-events-ready";
// The page's function that takes a batch; defined, non-writable, by the internals script.
inline constexpr const char* kBatchDispatchFunction = "__KIVO_DISPATCH_BATCH__";

// Hands a batch to the page behind `context` when `page_uri` is one of the program's own pages and
// the page defined its dispatch function. False when nothing was handed over (foreign page,
// malformed batch, no function); an exception thrown meanwhile is cleared.
bool deliver_event_batch(JSCContext* context, const char* page_uri, const char* batch_json);

}  // namespace kivo::platform::linux_desktop
