/*
 * Connects the program to the WebKit views that show its pages. A page's message enters through
 * on_message or on_sent and reaches handle_call, which deals with it here or gives it to the
 * router; the answer goes back through a ScriptReply. Events travel the other way: deliver queues
 * them and flush sends each page its batch, with a key marker when one is due. install_scheme has
 * to run before the first create_view, which builds on the context made there. The label-to-view
 * map is guarded by mutex_, while the other per-view records are keyed by the view pointer.
 */
#include "platform/linux/webkit_bridge.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

#include "platform/linux/page_script.hpp"
#include "platform/linux/web_context.hpp"
#include "platform/page_policy.hpp"
#include "platform/page_visibility.hpp"
#include "platform/linux/web_process/page_events.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// User data for both message handlers of one view. It holds plain pointers and owns neither the
// bridge nor the view, so both must still exist when a message arrives.
struct ViewContext {
  WebKitBridge* bridge;
  std::string label;
  WebKitWebView* view;
};

// The answer to one page call: handed back on the main thread, exactly once; a call nobody
// answers is rejected when its last holder lets go.
class ScriptReply final : public Reply {
 public:
  ScriptReply(Scheduler& scheduler, std::function<void(std::string)> answer)
      : scheduler_(scheduler), answer_(std::move(answer)) {}
  // After resolve or reject this has no effect, because send finds answer_ empty. Without it, a
  // page waiting on a dropped call would never hear back.
  ~ScriptReply() override { send(rejection_text("the call was dropped without an answer")); }
  void resolve(json::Value value) override { send(reply_text(value)); }
  void reject(std::string error) override { send(rejection_text(error)); }

 private:
  // The first caller wins: it moves the callback out under the lock, and later callers find
  // nothing to call. The callback runs after the lock is released, so it may use this reply again
  // without a deadlock.
  void send(std::string text) {
    std::function<void(std::string)> answer;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (!answer_) return;
      answer = std::move(answer_);
      // A moved-from std::function is in an unspecified state, so it is emptied explicitly for the
      // test above to work next time.
      answer_ = nullptr;
    }
    if (scheduler_.on_main_thread()) {
      answer(std::move(text));
      return;
    }
    // The task carries the callback and the text, not `this`: the reply may be gone before the
    // main loop gets there, as it is when the destructor does the sending.
    auto shared = std::make_shared<std::string>(std::move(text));
    scheduler_.run_on_main([answer, shared] { answer(*shared); });
  }

  Scheduler& scheduler_;
  std::mutex mutex_;
  std::function<void(std::string)> answer_;
};

// The scheme callback is registered without user data, so it finds the asset lookup through this
// pointer. It points at the member of the bridge that installed its scheme last and is null once
// that bridge is destroyed.
SchemeLookup* g_lookup = nullptr;

void serve_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = app_request_path(uri ? uri : "");
  std::optional<SchemeAsset> asset;
  // An address outside the program's origin, no installed lookup and a path the lookup does not
  // know all leave asset empty and end in the same not-found error.
  if (path && g_lookup && *g_lookup) asset = (*g_lookup)(*path);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit may read the stream after this function has returned, so the body moves to a heap
  // string owned by the GBytes, which deletes it with its last reference. The bytes are not
  // copied.
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  // No other origin may frame a page of the program.
  soup_message_headers_append(headers, std::string(kFrameOptionsHeader).c_str(), std::string(kFrameOptionsDeny).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kNoFrameAncestors).c_str());
  // The response takes over the headers object, which is why it is missing from the releases
  // below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A value that is not a string gives an empty text instead of being converted, and
// read_page_message then decides what to make of it.
std::string message_text(JSCValue* value) {
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  return text;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* ctx = static_cast<ViewContext*>(data);
  const std::string text = message_text(value);
  // The answer may come long after this handler returns, so the reply and the JavaScript context
  // are each given a reference here. The callback below releases both and must therefore not run
  // twice; ScriptReply sees to that.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  ctx->bridge->handle_call(ctx->label, ctx->view, text, [reply, js](std::string answer) {
    JSCValue* result = jsc_value_new_string(js, answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  // TRUE tells WebKit that the reply is taken care of, even if the answer follows later.
  return TRUE;
}

// A command posted without a reply: carried out like any other, its answer dropped.
void on_sent(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* ctx = static_cast<ViewContext*>(data);
  ctx->bridge->handle_call(ctx->label, ctx->view, message_text(webkit_javascript_result_get_js_value(result)),
                           [](std::string) {});
}

// A window stays on the program's own pages; anything else is refused, and new windows are never
// opened (addresses go out through the program's URL-opening command).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Returning FALSE leaves the choice to WebKit's default handling, so decisions about responses
  // are not filtered here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view u = uri ? uri : "";
  if (app_request_path(u) || u == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Clipboard reads (the paste button) are allowed; every other permission is refused.
gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// The module in the view's web process announces itself once per page; a new web process after a
// crash announces itself again, so until then events go by evaluation.
gboolean on_view_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEventModuleReadyMessage) != 0) return FALSE;
  static_cast<WebKitBridge*>(data)->set_module_ready(view, true);
  return TRUE;
}

void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* bridge = static_cast<WebKitBridge*>(data);
  bridge->set_module_ready(view, false);
  // An end requested through WebKit's API is deliberate and must not bring the page back; a crash
  // or the memory limit does lead to a reload.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) bridge->reload_after_crash(view, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT);
}

// A view can finish loading many times, since a reload or a failed load ends with this event too,
// so page_loaded must bear repetition.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WebKitBridge*>(data)->page_loaded(view);
}

// No callback is given, so neither the script's result nor an exception it throws comes back to
// the caller.
void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// TRUE counts as handled and keeps WebKit from showing its own menu.
gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

}  // namespace

// The router receives *this while the bridge is still under construction, so it may keep the
// reference but not call through it yet.
WebKitBridge::WebKitBridge(Scheduler& scheduler, WindowSystem& windows, AppInfo info)
    : scheduler_(scheduler), router_(windows, *this, std::move(info)) {}

// The global pointer is cleared only if it still points here, because another bridge may have
// installed its own lookup since. context_ is null when install_scheme never ran.
WebKitBridge::~WebKitBridge() {
  if (g_lookup == &lookup_) g_lookup = nullptr;
  if (context_) g_object_unref(context_);
}

void WebKitBridge::set_command_handler(CommandHandler handler) { router_.set_command_handler(std::move(handler)); }
void WebKitBridge::set_gate(CallGate gate) { router_.set_gate(std::move(gate)); }

// Runs once, before the first create_view. The lookup is stored in the member before g_lookup
// points at it, so the bridge must stay at the same address while the scheme is in use.
void WebKitBridge::install_scheme(SchemeLookup lookup) {
  lookup_ = std::move(lookup);
  g_lookup = &lookup_;
  context_ = new_web_context();
  register_app_scheme(context_, serve_scheme);
}

// Builds a view, connects its handlers, records it under its label and pointer, and only then
// starts the load. That order matters: messages and load events look the view up in those records.
WebKitWebView* WebKitBridge::create_view(const std::string& label, const std::string& page, bool transparent) {
  WebKitUserContentManager* content = new_page_content(label);

  // Every view after the first is related to it, so all windows share one web process.
  WebKitWebView* first = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!views_.empty()) first = views_.begin()->second;
  }
  // Only the first view is given context_; a related view takes its context from the view it is
  // related to.
  auto* view = first ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                    "related-view", first, nullptr))
                     : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                    "web-context", context_, nullptr));
  g_object_unref(content);  // the view holds it
  // Freed by the destroy notification of the connection below, which runs when that handler goes
  // away with the content manager.
  auto* ctx = new ViewContext{this, label, view};
  g_signal_connect_data(content, ("script-message-with-reply-received::" + std::string(kMessageHandler)).c_str(),
                        G_CALLBACK(on_message), ctx, [](gpointer p, GClosure*) { delete static_cast<ViewContext*>(p); },
                        GConnectFlags(0));
  // The same context: it lives as long as the content manager that holds both handlers.
  g_signal_connect(content, ("script-message-received::" + std::string(kSendHandler)).c_str(), G_CALLBACK(on_sent), ctx);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_view_message), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (transparent) {
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    views_[label] = view;
  }
  queues_.add_page(label);
  key_orders_[view] = std::make_unique<TypedKeyOrder>(view);
  const std::string uri = app_page_uri(page);
  // The callback is kept by the watch beyond this call, so it captures label and address by value.
  load_watches_[view] = std::make_unique<PageLoadWatch>(view, [view, label, uri] {
    std::fprintf(stderr, "KivoTovli: the page of window %s is not loaded; loading it again\n", label.c_str());
    webkit_web_view_load_uri(view, uri.c_str());
  });
  // The origin is set to OwnPage without checking the address again, because handle_call accepts
  // such a command only from one of the program's own pages.
  key_commands_[view] = std::make_unique<TypedKeyCommand>(view, [this, label](const KeyCommand& each) {
    // As the page's own call without an answer would go.
    router_.route(PageCall{label, each.command, each.args, CallOrigin::OwnPage},
                  std::make_shared<ScriptReply>(scheduler_, [](std::string) {}));
  });
  webkit_web_view_load_uri(view, uri.c_str());
  return view;
}

// Gives null for an unknown label. The lock covers the lookup only and does not keep the returned
// view alive.
WebKitWebView* WebKitBridge::view(std::string_view label) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second;
}

// Reads the message, works out who sent it, and handles listening, key markers, typed-key commands
// and events here; what remains goes to the router. The reply is shared, so a command may hold it
// and answer later, and an answer nobody gives turns into a rejection.
void WebKitBridge::handle_call(const std::string& label, WebKitWebView* view, const std::string& message_text,
                               std::function<void(std::string)> answer) {
  auto reply = std::make_shared<ScriptReply>(scheduler_, std::move(answer));
  auto message = read_page_message(message_text);
  if (!message.ok()) {
    reply->reject(message.error());
    return;
  }
  // Only a page on the program's own origin speaks for the program.
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // The origin comes from the view's current address, not from anything the message says. A
  // missing view or address counts as foreign.
  CallOrigin origin = uri && app_request_path(uri) ? CallOrigin::OwnPage : CallOrigin::Foreign;
  PageMessage& m = message.value();
  if (m.kind == PageMessage::Kind::Listen) {
    if (origin != CallOrigin::OwnPage) {
      reply->reject("listening not allowed from this origin");
      return;
    }
    queues_.report(label, std::move(m.listens));
    reply->resolve(json::Value());
    return;
  }
  if (m.kind == PageMessage::Kind::Keys) {
    auto order = key_orders_.find(view);
    if (origin != CallOrigin::OwnPage || order == key_orders_.end()) {
      reply->reject("key markers are not answered from this origin");
      return;
    }
    // Clicks held back for this marker can now go on.
    order->second->page_caught_up(m.marker);
    reply->resolve(json::Value());
    return;
  }
  if (m.kind == PageMessage::Kind::EachKey) {
    // The count test also protects set_each_key, whose at() would throw for a view without an
    // entry.
    if (origin != CallOrigin::OwnPage || !key_commands_.count(view)) {
      reply->reject("commands for typed keys are not set from this origin");
      return;
    }
    set_each_key(label, view, m);
    reply->resolve(json::Value());
    return;
  }
  if (m.kind == PageMessage::Kind::Emit) {
    if (origin != CallOrigin::OwnPage) {
      reply->reject("event not allowed from this origin");
      return;
    }
    // Success means that the name was valid and the event was accepted, not that a page has
    // received it.
    auto sent = emit(m.event, m.payload);
    if (sent.ok())
      reply->resolve(json::Value());
    else
      reply->reject(sent.error());
    return;
  }
  // Foreign pages' commands get here too, marked with their origin, which the router is given
  // along with the call.
  router_.route(PageCall{label, std::move(m.command), std::move(m.args), origin}, reply);
}

// Without a command the earlier one is removed and no event is sent. Otherwise m.args is moved
// out, so the caller must not read it afterwards.
void WebKitBridge::set_each_key(const std::string& label, WebKitWebView* view, PageMessage& m) {
  TypedKeyCommand& keys = *key_commands_.at(view);
  if (!m.each_key_command) {
    keys.set(std::nullopt);
    return;
  }
  keys.set(KeyCommand{*m.each_key_command, std::move(m.args)});
  // The keys given to the view until now are the page's: the event goes out now, behind a marker
  // after them, not at the next flush, when more keys may have come that the program ran it for.
  (void)deliver(label, kEachKeyEvent, json::Value::object({{"token", m.token}}));
  // A flush that deliver scheduled and that runs later finds these entries already taken.
  flush();
}

support::Status<> WebKitBridge::emit(std::string_view event, const json::Value& payload) { return deliver("", event, payload); }

support::Status<> WebKitBridge::emit_to(std::string_view window, std::string_view event, const json::Value& payload) {
  return deliver(window, event, payload);
}

// Only an invalid name is reported as a failure. An event dropped because the main loop has ended
// still returns Done, so callers cannot take the result as proof of delivery.
support::Status<> WebKitBridge::deliver(std::string_view target, std::string_view event, const json::Value& payload) {
  if (!is_valid_event_name(event)) return support::fail("invalid event name");
  // Queued even on the main thread: what is already waiting goes first.
  if (queues_.queue(target, event, [&] { return event_batch_entry(event, payload); }) &&
      !scheduler_.run_on_main([this] { flush(); }))
    (void)queues_.take();  // the main loop is gone: nothing will run them
  return support::Done{};
}

// Takes everything queued and sends it window by window, on the main thread. Entries for a label
// without a view are dropped, not kept for a later one.
void WebKitBridge::flush() {
  for (auto& [label, entries] : queues_.take()) {
    WebKitWebView* target = view(label);
    if (!target) continue;
    auto order = key_orders_.find(target);
    // The marker is requested once per batch, right before sending, because the request itself may
    // put a new marker behind the user's keys. Three events waiting for one window thus share one
    // batch and at most one marker.
    std::string batch = event_batch(entries, order == key_orders_.end() ? std::nullopt : order->second->marker_for_events());
    if (module_ready_.count(target)) {
      // A byte string: a payload's text need not be valid UTF-8, which a GVariant string must be.
      webkit_web_view_send_message_to_page(
          target, webkit_user_message_new(kEventBatchMessage, g_variant_new_bytestring(batch.c_str())), nullptr, nullptr,
          nullptr);
      continue;
    }
    // Until the module has announced itself, the same batch, marker included, goes as a script.
    run_script(target, dispatch_batch_script(batch));
  }
}

bool WebKitBridge::events_by_message(std::string_view label) const {
  WebKitWebView* v = view(label);
  return v && module_ready_.count(v) > 0;
}

// Searches by view pointer and returns a copy of the name, which stays valid after the lock is
// released. A view that is not recorded gives an empty name.
std::string WebKitBridge::label_of(WebKitWebView* target) const {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& [name, v] : views_)
    if (v == target) return name;
  return {};
}

void WebKitBridge::reload_after_crash(WebKitWebView* view, bool over_memory_limit) {
  const std::string label = label_of(view);
  if (label.empty()) return;
  const char* why = over_memory_limit ? "went over its memory limit" : "ended";
  // The first crash creates the record for this label. Windows share a web process but each has
  // its own record, so one window's reloads do not count against another's.
  if (!reloads_[label].allow(PageReloads::Clock::now())) {
    std::fprintf(stderr, "KivoTovli: the web process of window %s %s again; not reloading it any more\n", label.c_str(), why);
    return;
  }
  std::fprintf(stderr, "KivoTovli: the web process of window %s %s; reloading the page\n", label.c_str(), why);
  webkit_web_view_reload(view);
}

// The state is remembered by label even when no view exists yet, so page_loaded can apply it
// later; an existing view is told at once.
void WebKitBridge::set_page_hidden(const std::string& label, bool hidden) {
  if (hidden)
    hidden_pages_.insert(label);
  else
    hidden_pages_.erase(label);
  if (WebKitWebView* target = view(label)) run_script(target, host_visibility_call(kHostVisibilityFunction, hidden));
}

// The script sent by set_page_hidden reached only the document of that moment, so a hidden window
// has to be told again after each load.
void WebKitBridge::page_loaded(WebKitWebView* loaded) {
  // A new document starts shown.
  if (hidden_pages_.count(label_of(loaded))) run_script(loaded, host_visibility_call(kHostVisibilityFunction, true));
}

// An unknown label makes view() return null, which is never a key here, so the result is null.
// Otherwise the pointer refers into the watch and is valid only as long as that watch.
const PageLoadFacts* WebKitBridge::load_facts(std::string_view label) const {
  auto watch = load_watches_.find(view(label));
  return watch == load_watches_.end() ? nullptr : &watch->second->facts();
}

// This set decides in flush whether a batch goes by message or by script. Announcing the same view
// twice changes nothing.
void WebKitBridge::set_module_ready(WebKitWebView* view, bool ready) {
  if (ready)
    module_ready_.insert(view);
  else
    module_ready_.erase(view);
}

}  // namespace kivo::platform::linux_desktop
