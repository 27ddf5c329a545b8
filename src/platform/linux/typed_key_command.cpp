#include "platform/linux/typed_key_command.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/typing_keys.hpp"

namespace kivo::platform::linux_desktop {

TypedKeyCommand::TypedKeyCommand(WebKitWebView* view, Run run) : view_(view), run_(std::move(run)) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(on_release), this);
  g_signal_connect(view_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_new_page), this);
}

TypedKeyCommand::~TypedKeyCommand() {
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

int TypedKeyCommand::on_press(void*, GdkEvent* event, void* data) {
  auto* self = static_cast<TypedKeyCommand*>(data);
  const GdkEventKey& key = event->key;
  // The program's own key presses (the key-order markers) are not typed.
  if (key.send_event) return FALSE;
  // A key already down is an auto-repeat, or the same press given back by WebKit.
  if (!self->down_.insert(key.hardware_keycode).second) return FALSE;
  if (self->command_ && types_or_edits(key.keyval, key.state)) self->run_(*self->command_);
  return FALSE;
}

int TypedKeyCommand::on_release(void*, GdkEvent* event, void* data) {
  static_cast<TypedKeyCommand*>(data)->down_.erase(event->key.hardware_keycode);
  return FALSE;
}

int TypedKeyCommand::on_focus_out(void*, GdkEvent*, void* data) {
  // Releases made while another window has the keyboard never come here.
  static_cast<TypedKeyCommand*>(data)->down_.clear();
  return FALSE;
}

void TypedKeyCommand::on_new_page(void*, int event, void* data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<TypedKeyCommand*>(data)->command_.reset();
}

}  // namespace kivo::platform::linux_desktop
