#include "platform/linux/first_paint_priming.hpp"

#include <gtk/gtk.h>

#include "platform/geometry.hpp"
#include "platform/linux/drawn_card.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// A page that never paints (its web process hangs) does not keep its window mapped. A starved
// machine took up to a minute for that first frame.
constexpr unsigned kLongestPrimingSeconds = 60;
// How often the window's own paints are asked whether they show the page's card yet.
constexpr unsigned kDrawnPollMs = 10;

void move_to_corner(GtkWidget* window, int width, int height) {
  const LogicalPoint corner = off_screen_corner({static_cast<double>(width), static_cast<double>(height)});
  const int x = static_cast<int>(corner.x), y = static_cast<int>(corner.y);
  gtk_window_move(GTK_WINDOW(window), x, y);
  if (GdkWindow* gdk = gtk_widget_get_window(window)) gdk_window_move(gdk, x, y);
}

}  // namespace

FirstPaintPriming::FirstPaintPriming(GtkWidget* window, DrawnCard& drawn) : window_(window), drawn_(drawn) {}

FirstPaintPriming::~FirstPaintPriming() {
  if (timeout_) g_source_remove(timeout_);
  if (poll_) g_source_remove(poll_);
}

void FirstPaintPriming::start() {
  if (active_ || shown_ || ended_ == End::Drawn || gtk_widget_get_visible(window_)) return;
  active_ = true;
  ended_ = End::NotYet;
  GtkWindow* gw = GTK_WINDOW(window_);
  accepted_focus_ = gtk_window_get_accept_focus(gw);
  focus_on_map_ = gtk_window_get_focus_on_map(gw);
  gtk_window_set_accept_focus(gw, FALSE);
  gtk_window_set_focus_on_map(gw, FALSE);
  int w = 0, h = 0;
  gtk_window_get_size(gw, &w, &h);
  // Out of a window manager's hands, so that it is not pulled onto the screen.
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_set_override_redirect(gdk, TRUE);
  move_to_corner(window_, w, h);
  gtk_widget_show(window_);
  timeout_ = g_timeout_add_seconds(
      kLongestPrimingSeconds,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<FirstPaintPriming*>(data);
        self->timeout_ = 0;
        self->finish(End::TimedOut);
        return G_SOURCE_REMOVE;
      },
      this);
}

void FirstPaintPriming::painted(const PixelBox& card) {
  if (!active_) return;
  card_ = card;
  poll();
}

void FirstPaintPriming::resized(int width, int height) {
  if (active_) move_to_corner(window_, width, height);
}

void FirstPaintPriming::poll() {
  if (!active_ || !card_) return;
  if (drawn_.shows(*card_)) {
    finish(End::Drawn);
    return;
  }
  if (poll_) return;
  poll_ = g_timeout_add(
      kDrawnPollMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<FirstPaintPriming*>(data);
        self->poll_ = 0;
        self->poll();
        return G_SOURCE_REMOVE;
      },
      this);
}

void FirstPaintPriming::finish(End how) {
  if (!active_) return;
  active_ = false;
  ended_ = how;
  card_.reset();
  if (timeout_) {
    g_source_remove(timeout_);
    timeout_ = 0;
  }
  if (poll_) {
    g_source_remove(poll_);
    poll_ = 0;
  }
  // A window the program shows is mapped again, managed.
  gtk_widget_hide(window_);
  if (GdkWindow* x = gtk_widget_get_window(window_)) gdk_window_set_override_redirect(x, FALSE);
  GtkWindow* gw = GTK_WINDOW(window_);
  gtk_window_set_accept_focus(gw, accepted_focus_);
  gtk_window_set_focus_on_map(gw, focus_on_map_);
}

}  // namespace kivo::platform::linux_desktop
