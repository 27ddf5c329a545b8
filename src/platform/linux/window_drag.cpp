#include "platform/linux/window_drag.hpp"

#include <gtk/gtk.h>

#include <cmath>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// How often the button is read while a window manager moves the window.
constexpr unsigned kWatchMs = 20;
// A release the server has made reaches the window within this, or the drag it ends is given up.
constexpr unsigned kAwaitMs = 2000;
constexpr long kMoveResizeCancel = 11;

bool manager_moves_windows(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  return screen && GDK_IS_X11_SCREEN(screen) &&
         gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"));
}

// The window manager's move of `window`, ended: what its own release would have done.
void cancel_manager_move(GtkWidget* window) {
  GdkWindow* w = gtk_widget_get_window(window);
  GdkDisplay* display = gtk_widget_get_display(window);
  if (!w || !GDK_IS_X11_WINDOW(w) || !GDK_IS_X11_DISPLAY(display)) return;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = gdk_x11_window_get_xid(w);
  event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_MOVERESIZE");
  event.xclient.format = 32;
  event.xclient.data.l[2] = kMoveResizeCancel;
  event.xclient.data.l[3] = 1;  // the primary button
  event.xclient.data.l[4] = 1;  // asked by an application
  XSendEvent(dpy, gdk_x11_get_default_root_xwindow(), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(dpy);
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

Pointer pointer_now(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(window));
  if (!device || !root) return {};
  Pointer p;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(root, device, &p.at.x, &p.at.y, &mask);
  p.held = (mask & GDK_BUTTON1_MASK) != 0;
  p.ok = true;
  return p;
}

WindowDrag::WindowDrag(GtkWidget* window, GtkWidget* view, std::function<void(int, int)> move)
    : window_(window), view_(view), move_(std::move(move)) {
  // "event" comes before the button's own signal, which the key order may stop (a held click):
  // the presses are noted as the user makes them, not as the page gets them.
  g_signal_connect(view_, "event", G_CALLBACK(on_event), this);
}

WindowDrag::~WindowDrag() {
  end_watch(false);
  end_await();
  g_signal_handlers_disconnect_by_data(view_, this);
}

int WindowDrag::on_event(GtkWidget*, GdkEvent* event, void* data) {
  auto* self = static_cast<WindowDrag*>(data);
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      if (event->button.button == 1) self->presses_.pressed({event->button.x_root, event->button.y_root});
      break;
    case GDK_BUTTON_RELEASE: {
      if (event->button.button != 1) break;
      const RootPoint at{event->button.x_root, event->button.y_root};
      if (self->following_) {
        self->follow_to(at);
        self->following_ = false;
      }
      // Released before the window manager took the pointer: it would not see this one.
      if (self->watch_source_) self->end_watch(true);
      if (auto delta = self->presses_.released(at)) {
        self->end_await();
        self->move_by(*delta);
      }
      break;
    }
    case GDK_MOTION_NOTIFY:
      if (!self->following_) break;
      if (event->motion.is_hint) {
        const Pointer p = pointer_now(self->window_);
        if (p.ok) self->follow_to(p.at);
      } else {
        self->follow_to({event->motion.x_root, event->motion.y_root});
      }
      break;
    default:
      break;
  }
  return FALSE;
}

support::Status<> WindowDrag::start() {
  if (!gtk_widget_get_visible(window_)) return support::fail("the window is not visible");
  const Pointer pointer = pointer_now(window_);
  if (!pointer.ok) return support::fail("no pointer device");
  const DragPlan plan = presses_.take(pointer.held);
  switch (plan.kind) {
    case DragPlan::Kind::Nothing:
      break;
    case DragPlan::Kind::MoveBy:
      move_by(plan.at);
      break;
    case DragPlan::Kind::AwaitRelease:
      end_await();
      await_source_ = g_timeout_add(kAwaitMs, G_SOURCE_FUNC(on_await_over), this);
      break;
    case DragPlan::Kind::Follow: {
      const RootPoint from = plan.from_press ? plan.at : pointer.at;
      if (manager_moves_windows(window_)) {
        // From the press: the window catches up with what the pointer did before the page asked.
        end_watch(false);
        gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, rounded(from.x), rounded(from.y), GDK_CURRENT_TIME);
        watch_source_ = g_timeout_add(kWatchMs, G_SOURCE_FUNC(on_watch), this);
      } else {
        gtk_window_get_position(GTK_WINDOW(window_), &window_x_, &window_y_);
        from_ = from;
        following_ = true;
        follow_to(pointer.at);
      }
      break;
    }
  }
  return support::Done{};
}

int WindowDrag::on_watch(void* data) {
  auto* self = static_cast<WindowDrag*>(data);
  const Pointer p = pointer_now(self->window_);
  if (p.ok && p.held) return G_SOURCE_CONTINUE;
  self->watch_source_ = 0;
  cancel_manager_move(self->window_);
  return G_SOURCE_REMOVE;
}

int WindowDrag::on_await_over(void* data) {
  auto* self = static_cast<WindowDrag*>(data);
  self->await_source_ = 0;
  self->presses_.forget_awaited();
  return G_SOURCE_REMOVE;
}

void WindowDrag::follow_to(RootPoint pointer) {
  move_(window_x_ + rounded(pointer.x - from_.x), window_y_ + rounded(pointer.y - from_.y));
}

void WindowDrag::move_by(RootPoint delta) {
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  move_(x + rounded(delta.x), y + rounded(delta.y));
}

void WindowDrag::end_watch(bool cancel) {
  if (!watch_source_) return;
  g_source_remove(watch_source_);
  watch_source_ = 0;
  if (cancel) cancel_manager_move(window_);
}

void WindowDrag::end_await() {
  if (await_source_) g_source_remove(await_source_);
  await_source_ = 0;
}

}  // namespace kivo::platform::linux_desktop
