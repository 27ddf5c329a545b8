#pragma once
// WebKit gives a page the keys one at a time, each once the page has answered the one before,
// while a click and the program's own messages go to it at once. On a starved web process they
// overtook the keys typed before them: Optimize clicked right after a sentence sent its first
// letters; the clearing of the prompt at an opening came before the last keys of the opening
// before, which then landed in the new one. Order is kept with markers (key_order_script.hpp):
// a key press of the program's own, given to the view behind the user's keys. Event batches sent
// after keys wait in the page for their marker; button presses and releases wait here until the
// page has answered theirs.
//
// A busy machine can take minutes over a long sentence, so no clock alone decides that a marker is
// lost: while one waits, the page is asked every kProbeEvery how many keys it has taken, and a
// fresh marker goes behind the keys (it stands in for one that got lost). Held clicks go on without
// an answer only once the page has taken no key for kQuietProbes questions in a row, or cannot say.
// Main thread only.
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef union _GdkEvent GdkEvent;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace kivo::platform::linux_desktop {

class TypedKeyOrder {
 public:
  static constexpr std::chrono::seconds kProbeEvery{5};
  static constexpr int kQuietProbes = 6;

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
  static int on_probe(void* self);
  static void on_keys_taken(GObject* view, GAsyncResult* result, void* self);

  void send_marker();
  bool behind() const { return keys_since_marker_ || answered_ != sent_; }
  bool waiting() const { return !held_.empty() || answered_ != sent_; }
  void keep_probing();
  void stop_probing();
  void keys_taken(std::optional<double> count);
  void give_up();
  void hand_over_clicks();

  WebKitWebView* view_;  // weak
  bool keys_since_marker_ = false;
  unsigned sent_ = 0;      // the last marker given to the view
  unsigned answered_ = 0;  // the last marker the page answered
  std::vector<std::pair<unsigned, GdkEvent*>> held_;  // with the marker each waits for
  unsigned probe_source_ = 0;
  GCancellable* asking_ = nullptr;  // the question to the page in flight
  std::optional<double> last_taken_;
  int quiet_probes_ = 0;
};

}  // namespace kivo::platform::linux_desktop
