#pragma once
// What became of a view's page loads and of its web process, and a page that is not loaded loaded
// again (page_load_deadline.hpp says when). The probe reads the facts, which tell a page that never
// loaded from one whose script does not answer. Main thread only.
#include <functional>
#include <string>

#include "platform/linux/page_load_deadline.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace kivo::platform::linux_desktop {

struct PageLoadFacts {
  // Loads begun, committed, finished and failed (one cut short by the next does not count).
  unsigned started = 0, committed = 0, finished = 0, failed = 0;
  std::string last_failure;
  unsigned process_ended = 0;
  unsigned reloaded = 0;  // by this watch, the page not loaded in time
};

class PageLoadWatch {
 public:
  // reload loads the view's page again.
  PageLoadWatch(WebKitWebView* view, std::function<void()> reload);
  ~PageLoadWatch();
  PageLoadWatch(const PageLoadWatch&) = delete;
  PageLoadWatch& operator=(const PageLoadWatch&) = delete;

  const PageLoadFacts& facts() const { return facts_; }

 private:
  static void on_load_changed(WebKitWebView* view, int event, void* self);
  static int on_load_failed(WebKitWebView* view, int event, const char* uri, void* error, void* self);
  static void on_process_gone(WebKitWebView* view, int reason, void* self);
  static int on_due(void* self);
  void arm();

  WebKitWebView* view_;
  std::function<void()> reload_;
  PageLoadFacts facts_;
  PageLoadDeadline deadline_;
  unsigned timer_ = 0;
};

}  // namespace kivo::platform::linux_desktop
