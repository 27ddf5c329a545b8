#pragma once
// A command the program runs for each key typed into a page's text (typing_keys.hpp), taken from
// the key events the page's view is given rather than from a message of the page's per key: a
// message a key woke four threads across two processes, more than the command cost (the prompt
// box's typing sound). The page sets the command while its text field has the focus and clears
// it when the focus moves on within the page; a new document clears it. Auto-repeats do not run
// it, nor does a key WebKit gives back through GTK after the page left it alone (it is still down).
// Main thread only.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "support/json_value.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef union _GdkEvent GdkEvent;

namespace kivo::platform::linux_desktop {

struct KeyCommand {
  std::string command;
  json::Value args;  // an object
};

class TypedKeyCommand {
 public:
  using Run = std::function<void(const KeyCommand&)>;
  TypedKeyCommand(WebKitWebView* view, Run run);
  ~TypedKeyCommand();
  TypedKeyCommand(const TypedKeyCommand&) = delete;
  TypedKeyCommand& operator=(const TypedKeyCommand&) = delete;

  // Runs `command` for each typed key from now on; nullopt stops.
  void set(std::optional<KeyCommand> command) { command_ = std::move(command); }

 private:
  static int on_press(void* widget, GdkEvent* event, void* self);
  static int on_release(void* widget, GdkEvent* event, void* self);
  static int on_focus_out(void* widget, GdkEvent* event, void* self);
  static void on_new_page(void* view, int event, void* self);

  WebKitWebView* view_;
  Run run_;
  std::optional<KeyCommand> command_;
  std::set<unsigned> down_;  // hardware key codes pressed and not yet released
};

}  // namespace kivo::platform::linux_desktop
