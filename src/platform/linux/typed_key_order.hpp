#pragma once
// WebKit gives a page the keys one at a time, each once the page has answered the one before,
// while a click and the program's own messages go to it at once. On a starved web process they
// overtook the keys typed before them: Optimize clicked right after a sentence sent its first
// letters; the clearing of the prompt at an opening came before the last keys of the opening
// before, which then landed in the new one. Order is kept with markers (key_order_script.hpp):
// a key press of the program's own, given to the view behind the user's keys. Event batches sent
// after keys wait in the page for their marker; button presses and releases wait here until the
// page has answered theirs (or kHoldBound passed without an answer). Main thread only.
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef union _GdkEvent GdkEvent;

namespace kivo::platform::linux_desktop {

class TypedKeyOrder {
 public:
  // Held clicks go to the page once this long has passed without an answer to their marker.
  static constexpr std::chrono::seconds kHoldBound{30};

  explicit TypedKeyOrder(WebKitWebView* view);
  ~TypedKeyOrder();
  TypedKeyOrder(const TypedKeyOrder&) = delete;
  TypedKeyOrder& operator=(const TypedKeyOrder&) = delete;

  // The marker a batch of events about to go to the page must wait for: a new one when keys went
  // to the view since the last, the last while the page has not answered it, else none.
  std::optional<unsigned> marker_for_events();
  // The page has handled marker `id`, and so every key given to the view before it.
  void page_caught_up(unsigned id);

 private:
  static int on_key(void* widget, GdkEvent* event, void* self);
  static int on_button(void* widget, GdkEvent* event, void* self);
  static void on_new_page(void* view, int event, void* self);
  static void on_process_gone(void* view, int reason, void* self);
  static int on_bound(void* self);

  void send_marker();
  bool behind() const { return keys_since_marker_ || answered_ != sent_; }
  void hand_over_clicks();

  WebKitWebView* view_;  // weak
  bool keys_since_marker_ = false;
  unsigned sent_ = 0;      // the last marker given to the view
  unsigned answered_ = 0;  // the last marker the page answered
  std::vector<std::pair<unsigned, GdkEvent*>> held_;  // with the marker each waits for
  unsigned bound_source_ = 0;
};

}  // namespace kivo::platform::linux_desktop
