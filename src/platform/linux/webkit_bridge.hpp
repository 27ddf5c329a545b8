#pragma once
// The page bridge over WebKitGTK: the program's own scheme serving the assets, the internals
// object injected at document start, page calls answered through a script message handler with
// reply, and events delivered in batches: by user message to the module in the web process once
// it announced itself, by evaluating script in the page before that. Main thread only, except
// emit/emit_to, which may be called from any thread. A page gets only the events it reported
// listening to, and the events queued for a view between two main-loop turns go out as one batch.
// A view whose web process ended on its own loads its page again, and so does one whose page is
// not loaded after a wait (page_load_watch.hpp).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/call_router.hpp"
#include "platform/linux/page_load_watch.hpp"
#include "platform/linux/page_reloads.hpp"
#include "platform/linux/typed_key_command.hpp"
#include "platform/linux/typed_key_order.hpp"
#include "platform/page_bridge.hpp"
#include "platform/page_listens.hpp"
#include "platform/scheduler.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace kivo::platform::linux_desktop {

struct PageMessage;

struct SchemeAsset {
  std::string body;
  std::string mime_type;
  std::string content_type;
};
// Looks a request path up ("/pet.html", "/assets/x.js?v=1"); nullopt when nothing answers.
using SchemeLookup = std::function<std::optional<SchemeAsset>(std::string_view request_path)>;

class WebKitBridge final : public PageBridge {
 public:
  WebKitBridge(Scheduler& scheduler, WindowSystem& windows, AppInfo info);
  ~WebKitBridge() override;

  void set_command_handler(CommandHandler handler) override;
  support::Status<> emit(std::string_view event, const json::Value& payload) override;
  support::Status<> emit_to(std::string_view window, std::string_view event, const json::Value& payload) override;

  void set_gate(CallGate gate);
  // Registers the scheme (secure, CORS-enabled) with the web context; once, before any view.
  void install_scheme(SchemeLookup lookup);
  // A web view for window `label` showing `page`; transparent views draw no background.
  WebKitWebView* create_view(const std::string& label, const std::string& page, bool transparent);

  // Routes one call as if a page of `label` had made it (the message handler's path).
  void handle_call(const std::string& label, WebKitWebView* view, const std::string& message_text,
                   std::function<void(std::string)> answer);
  WebKitWebView* view(std::string_view label) const;
  // Whether the module in the view's web process takes event batches (main thread).
  void set_module_ready(WebKitWebView* view, bool ready);
  bool events_by_message(std::string_view label) const;
  // The view's web process ended on its own: load its page again, within the reload budget.
  void reload_after_crash(WebKitWebView* view, bool over_memory_limit);
  // Tells the page of `label` that the desktop does not show it (main thread); a page loaded
  // later is told again.
  void set_page_hidden(const std::string& label, bool hidden);
  void page_loaded(WebKitWebView* view);
  // What the view's page loads came to (main thread); null for a window it does not know.
  const PageLoadFacts* load_facts(std::string_view label) const;

 private:
  support::Status<> deliver(std::string_view target, std::string_view event, const json::Value& payload);
  void flush();
  void set_each_key(const std::string& label, WebKitWebView* view, PageMessage& message);
  std::string label_of(WebKitWebView* view) const;

  Scheduler& scheduler_;
  CallRouter router_;
  SchemeLookup lookup_;
  mutable std::mutex mutex_;
  std::map<std::string, WebKitWebView*, std::less<>> views_;
  PageEventQueues queues_;
  std::set<WebKitWebView*> module_ready_;  // main thread only
  // Events and clicks after the keys typed before them, per view (main thread only).
  std::map<WebKitWebView*, std::unique_ptr<TypedKeyOrder>> key_orders_;
  // The command each view's page runs for every key typed into its text (main thread only).
  std::map<WebKitWebView*, std::unique_ptr<TypedKeyCommand>> key_commands_;
  std::map<WebKitWebView*, std::unique_ptr<PageLoadWatch>> load_watches_;  // main thread only
  std::map<std::string, PageReloads, std::less<>> reloads_;  // main thread only
  std::set<std::string, std::less<>> hidden_pages_;          // main thread only
  WebKitWebContext* context_ = nullptr;
};

}  // namespace kivo::platform::linux_desktop
