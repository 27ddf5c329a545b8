#include "platform/linux/resent_keys.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kivo::platform::linux_desktop {
namespace {

// The event GDK is dispatching from its queue (what the X server sent): any other key event that
// passes through GTK meanwhile was sent again by a view.
GdkEvent* dispatching = nullptr;

void dispatch_queued(GdkEvent* event, gpointer) {
  GdkEvent* outer = dispatching;  // a nested main loop dispatches inside a dispatch
  dispatching = event;
  gtk_main_do_event(event);
  dispatching = outer;
}

// The web view that GTK would hand a key of this window to.
GtkWidget* focused_web_view(GdkWindow* window) {
  gpointer owner = nullptr;
  gdk_window_get_user_data(window, &owner);
  if (!owner || !GTK_IS_WIDGET(owner)) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(owner));
  GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  return focus && WEBKIT_IS_WEB_VIEW(focus) ? focus : nullptr;
}

gint deliver_resent_press(GtkWidget*, GdkEventKey* key, gpointer) {
  if (key->type != GDK_KEY_PRESS || reinterpret_cast<GdkEvent*>(key) == dispatching) return FALSE;
  // Releases reach a hidden window. A press the X server sent before the window went is the
  // user's, and GTK drops it as ever.
  if (!key->window || gdk_window_is_viewable(key->window)) return FALSE;
  GtkWidget* view = focused_web_view(key->window);
  if (!view) return FALSE;
  // The view passes it to GTK's bindings, as it would have on the screen, and waits for no more.
  gboolean handled = FALSE;
  g_signal_emit_by_name(view, "key-press-event", key, &handled);
  return TRUE;
}

}  // namespace

ResentKeyDelivery::ResentKeyDelivery() {
  gdk_event_handler_set(dispatch_queued, nullptr, nullptr);
  // Only a key snooper sees a key before GTK drops it for an unviewable window.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  snooper_ = gtk_key_snooper_install(deliver_resent_press, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

ResentKeyDelivery::~ResentKeyDelivery() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_key_snooper_remove(snooper_);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  dispatching = nullptr;
}

}  // namespace kivo::platform::linux_desktop
