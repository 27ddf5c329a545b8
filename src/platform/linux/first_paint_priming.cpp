#include "platform/linux/first_paint_priming.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/geometry.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// Resolves once a frame has started after the one that followed the call: the first has painted.
constexpr const char* kTwoFrames =
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));";
// A page that never paints (its web process hangs) does not keep its window mapped.
constexpr unsigned kLongestPrimingSeconds = 15;

}  // namespace

FirstPaintPriming::FirstPaintPriming(GtkWidget* window, WebKitWebView* view) : window_(window), view_(view) {}

FirstPaintPriming::~FirstPaintPriming() {
  if (cancellable_) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (timeout_) g_source_remove(timeout_);
}

void FirstPaintPriming::start() {
  if (started_ || gtk_widget_get_visible(window_)) return;
  started_ = true;
  active_ = true;
  GtkWindow* gw = GTK_WINDOW(window_);
  accepted_focus_ = gtk_window_get_accept_focus(gw);
  focus_on_map_ = gtk_window_get_focus_on_map(gw);
  gtk_window_set_accept_focus(gw, FALSE);
  gtk_window_set_focus_on_map(gw, FALSE);
  int w = 0, h = 0;
  gtk_window_get_size(gw, &w, &h);
  // Out of a window manager's hands, so that it is not pulled onto the screen.
  const LogicalPoint corner = off_screen_corner({static_cast<double>(w), static_cast<double>(h)});
  const int x = static_cast<int>(corner.x), y = static_cast<int>(corner.y);
  gtk_window_move(gw, x, y);
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
    gdk_window_set_override_redirect(gdk, TRUE);
    gdk_window_move(gdk, x, y);
  }
  gtk_widget_show(window_);

  cancellable_ = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(view_, kTwoFrames, -1, nullptr, nullptr, nullptr, cancellable_,
                                                 &FirstPaintPriming::painted, this);
  timeout_ = g_timeout_add_seconds(
      kLongestPrimingSeconds,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<FirstPaintPriming*>(data);
        self->timeout_ = 0;
        self->stop();
        return G_SOURCE_REMOVE;
      },
      this);
}

void FirstPaintPriming::painted(GObject* source, GAsyncResult* result, void* data) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
    g_object_unref(value);
  // Cancelled: the priming (and maybe its window) is gone.
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (!cancelled) static_cast<FirstPaintPriming*>(data)->stop();
}

void FirstPaintPriming::stop() {
  if (!active_) return;
  active_ = false;
  if (timeout_) {
    g_source_remove(timeout_);
    timeout_ = 0;
  }
  if (cancellable_) g_cancellable_cancel(cancellable_);
  // A window the program shows is mapped again, managed.
  gtk_widget_hide(window_);
  if (GdkWindow* x = gtk_widget_get_window(window_)) gdk_window_set_override_redirect(x, FALSE);
  GtkWindow* gw = GTK_WINDOW(window_);
  gtk_window_set_accept_focus(gw, accepted_focus_);
  gtk_window_set_focus_on_map(gw, focus_on_map_);
}

}  // namespace kivo::platform::linux_desktop
