#include "platform/linux/typed_key_order.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/key_order_script.hpp"

#include <string>

namespace kivo::platform::linux_desktop {

TypedKeyOrder::TypedKeyOrder(WebKitWebView* view) : view_(view) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  // Connected before WebKit's own handlers, which run last.
  for (const char* signal : {"key-press-event", "key-release-event"})
    g_signal_connect(view_, signal, G_CALLBACK(on_key), this);
  for (const char* signal : {"button-press-event", "button-release-event"})
    g_signal_connect(view_, signal, G_CALLBACK(on_button), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_new_page), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_gone), this);
}

TypedKeyOrder::~TypedKeyOrder() {
  stop_probing();
  for (auto& [marker, event] : held_) gdk_event_free(event);
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

int TypedKeyOrder::on_key(void*, GdkEvent*, void* self) {
  // Every key the view is given may still be on its way to the page (a marker is not given
  // through the signal, so it never counts itself).
  static_cast<TypedKeyOrder*>(self)->keys_since_marker_ = true;
  return FALSE;
}

int TypedKeyOrder::on_button(void*, GdkEvent* event, void* data) {
  auto* self = static_cast<TypedKeyOrder*>(data);
  if (self->held_.empty() && !self->behind()) return FALSE;
  if (self->keys_since_marker_) self->send_marker();
  self->held_.push_back({self->sent_, gdk_event_copy(event)});
  self->keep_probing();
  return TRUE;
}

void TypedKeyOrder::on_new_page(void*, int event, void* data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document answers no marker given to the old one.
  auto* self = static_cast<TypedKeyOrder*>(data);
  self->keys_since_marker_ = false;
  self->give_up();
}

void TypedKeyOrder::on_process_gone(void* view, int, void* data) { on_new_page(view, WEBKIT_LOAD_COMMITTED, data); }

std::optional<unsigned> TypedKeyOrder::marker_for_events() {
  if (keys_since_marker_) send_marker();
  if (answered_ == sent_) return std::nullopt;
  return sent_;
}

void TypedKeyOrder::page_caught_up(unsigned id) {
  // Answers come in order; one from before a new page changes nothing.
  if (id == answered_ || !marker_reached(id, answered_) || !marker_reached(sent_, id)) return;
  answered_ = id;
  quiet_probes_ = 0;
  hand_over_clicks();
}

void TypedKeyOrder::send_marker() {
  keys_since_marker_ = false;
  GtkWidget* widget = view_ ? GTK_WIDGET(view_) : nullptr;
  GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!window) return;
  sent_ = next_marker(sent_);
  GdkEvent* marker = gdk_event_new(GDK_KEY_PRESS);
  marker->key.window = GDK_WINDOW(g_object_ref(window));
  marker->key.send_event = TRUE;
  marker->key.time = GDK_CURRENT_TIME;
  marker->key.keyval = gdk_unicode_to_keyval(kMarkerBase + sent_);
  // With Control no input method takes it for text to commit: it goes to the page as a key.
  marker->key.state = GDK_CONTROL_MASK;
  marker->key.string = g_strdup("");
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window)))
    if (GdkDevice* keyboard = gdk_seat_get_keyboard(seat)) gdk_event_set_device(marker, keyboard);
  // Straight to the view's own handler, which queues it behind the keys not yet handed over.
  GTK_WIDGET_GET_CLASS(widget)->key_press_event(widget, &marker->key);
  gdk_event_free(marker);
  keep_probing();
}

void TypedKeyOrder::keep_probing() {
  if (!probe_source_)
    probe_source_ = g_timeout_add_seconds(static_cast<guint>(kProbeEvery.count()), G_SOURCE_FUNC(on_probe), this);
}

void TypedKeyOrder::stop_probing() {
  if (probe_source_) g_source_remove(probe_source_);
  probe_source_ = 0;
  if (asking_) {
    g_cancellable_cancel(asking_);
    g_object_unref(asking_);
    asking_ = nullptr;
  }
  last_taken_.reset();
  quiet_probes_ = 0;
}

int TypedKeyOrder::on_probe(void* data) {
  auto* self = static_cast<TypedKeyOrder*>(data);
  if (!self->waiting() || !self->view_) {
    self->probe_source_ = 0;
    self->stop_probing();
    return G_SOURCE_REMOVE;
  }
  // A page that has not answered the last question is busy (or stopped): it is asked again later.
  if (self->asking_) return G_SOURCE_CONTINUE;
  self->asking_ = g_cancellable_new();
  const std::string question = keys_taken_question();
  webkit_web_view_evaluate_javascript(self->view_, question.c_str(), static_cast<gssize>(question.size()), nullptr,
                                      nullptr, self->asking_, on_keys_taken, self);
  return G_SOURCE_CONTINUE;
}

void TypedKeyOrder::on_keys_taken(GObject* view, GAsyncResult* result, void* data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  std::optional<double> count;
  if (value && jsc_value_is_number(value)) count = jsc_value_to_double(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  // Cancelled: the order is gone, or has stopped asking, and `data` may be too.
  if (cancelled) return;
  static_cast<TypedKeyOrder*>(data)->keys_taken(count);
}

void TypedKeyOrder::keys_taken(std::optional<double> count) {
  g_clear_object(&asking_);
  if (!waiting()) return;
  if (!count) {
    // Nothing there counts keys (another page, or none yet): no marker will be answered.
    give_up();
    return;
  }
  quiet_probes_ = last_taken_ && *last_taken_ == *count ? quiet_probes_ + 1 : 0;
  last_taken_ = count;
  if (quiet_probes_ >= kQuietProbes) {
    give_up();  // the page takes no keys: stuck, or the marker and every stand-in got lost
    return;
  }
  // Behind every key given so far: if a marker got lost, this one answers for it.
  send_marker();
}

void TypedKeyOrder::give_up() {
  answered_ = sent_;
  stop_probing();
  hand_over_clicks();
}

void TypedKeyOrder::hand_over_clicks() {
  // In the order they came, each once the page has handled the keys typed before it.
  while (!held_.empty() && marker_reached(answered_, held_.front().first)) {
    GdkEvent* event = held_.front().second;
    held_.erase(held_.begin());
    if (view_) {
      GtkWidgetClass* view_class = GTK_WIDGET_GET_CLASS(view_);
      if (event->type == GDK_BUTTON_RELEASE)
        view_class->button_release_event(GTK_WIDGET(view_), &event->button);
      else
        view_class->button_press_event(GTK_WIDGET(view_), &event->button);
    }
    gdk_event_free(event);
  }
}

}  // namespace kivo::platform::linux_desktop
