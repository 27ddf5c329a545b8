#include "platform/linux/gtk_windows.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/gdk_monitors.hpp"
#include "platform/linux/webkit_bridge.hpp"
#include "platform/linux/x11_focus.hpp"

#include <webkit2/webkit2.h>

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {
namespace {

int to_int(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9)));
}

support::Status<> ok() { return support::Done{}; }

bool window_manager_runs() {
  GdkScreen* screen = gdk_screen_get_default();
  return !(screen && GDK_IS_X11_SCREEN(screen) &&
           std::string_view(gdk_x11_screen_get_window_manager_name(screen)) == "unknown");
}

struct EventContext {
  GtkWindowSystem* system;
  GtkAppWindow* window;
};

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* ctx = static_cast<EventContext*>(data);
  ctx->window->forget_placement();
  auto pos = ctx->window->outer_position();
  auto size = ctx->window->outer_size();
  // The program does not hear of a window while it is mapped for its priming only.
  const bool heard = !ctx->window->priming_active();
  if (pos.ok() && !(pos.value() == ctx->window->last_position)) {
    ctx->window->last_position = pos.value();
    if (heard)
      ctx->system->deliver(WindowEvent{WindowEvent::Kind::Moved, ctx->window->label(), pos.value(), {}, false});
  }
  if (size.ok() && !(size.value() == ctx->window->last_size)) {
    ctx->window->last_size = size.value();
    if (heard)
      ctx->system->deliver(WindowEvent{WindowEvent::Kind::Resized, ctx->window->label(), {}, size.value(), false});
  }
  return FALSE;
}

constexpr const char* kVeiledKey = "kivo-veiled";

// A window laid out off the screen but for its corner pixel lies in its transparent margin, which
// the shape cuts away, and a veiled one is cut to nothing: X calls it fully
// obscured, and its page would stop painting. It is there to paint before it shows.
gboolean on_visibility(GtkWidget* widget, GdkEventVisibility* event, gpointer) {
  if (event->state != GDK_VISIBILITY_FULLY_OBSCURED) return FALSE;
  if (g_object_get_data(G_OBJECT(widget), kVeiledKey)) return TRUE;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return FALSE;
  int x = 0, y = 0;
  gdk_window_get_root_origin(window, &x, &y);
  return at_off_screen_corner({static_cast<double>(x), static_cast<double>(y)},
                              {static_cast<double>(gdk_window_get_width(window)),
                               static_cast<double>(gdk_window_get_height(window))});
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkAppWindow*>(data)->priming->start();
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer data) {
  // A window that never takes the focus still hears focus-in while the X focus is PointerRoot
  // (no window manager, the focused window gone) and the pointer lies over it: not a focus.
  if (!gtk_window_get_accept_focus(GTK_WINDOW(widget))) return FALSE;
  auto* ctx = static_cast<EventContext*>(data);
  ctx->system->deliver(WindowEvent{WindowEvent::Kind::Focused, ctx->window->label(), {}, {}, true});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ctx = static_cast<EventContext*>(data);
  ctx->system->deliver(WindowEvent{WindowEvent::Kind::Focused, ctx->window->label(), {}, {}, false});
  return FALSE;
}

// The program's windows are never closed by the user or the window manager; hiding is theirs.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  return TRUE;
}

}  // namespace

GtkAppWindow::GtkAppWindow(WindowSpec spec, GtkWidget* window) : spec_(std::move(spec)), window_(window) {}

unsigned long GtkAppWindow::xid() const {
  GdkWindow* w = gtk_widget_get_window(window_);
  return w && GDK_IS_X11_WINDOW(w) ? gdk_x11_window_get_xid(w) : 0;
}

support::Result<double> GtkAppWindow::scale_factor() const {
  return static_cast<double>(std::max(1, gtk_widget_get_scale_factor(window_)));
}

support::Result<PhysicalPosition> GtkAppWindow::outer_position() const {
  if (position_) return *position_;
  int s = std::max(1, gtk_widget_get_scale_factor(window_));
  // A hidden window shows where it was last placed (GTK would answer with the last place asked
  // for while it was hidden, perhaps an opening's off-screen corner, not the one it was hidden at).
  if (remembered_ && !gtk_widget_get_mapped(window_))
    return PhysicalPosition{remembered_->first * s, remembered_->second * s};
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  PhysicalPosition at{x * s, y * s};
  // Only a mapped window hears of its moves.
  if (gtk_widget_get_mapped(window_)) position_ = at;
  return at;
}

support::Result<PhysicalSize> GtkAppWindow::outer_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  int s = std::max(1, gtk_widget_get_scale_factor(window_));
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w * s)), static_cast<std::uint32_t>(std::max(0, h * s))};
}

support::Result<bool> GtkAppWindow::is_visible() const {
  return gtk_widget_get_visible(window_) && !priming_active();
}

support::Result<bool> GtkAppWindow::is_minimized() const {
  GdkWindow* w = gtk_widget_get_window(window_);
  if (!w) return false;
  return (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

support::Result<bool> GtkAppWindow::is_focused() const { return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window_))); }

support::Status<> GtkAppWindow::set_size(LogicalSize size) {
  forget_placement();
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1)
    return support::fail("invalid window size");
  int w = to_int(size.width), h = to_int(size.height);
  if (!spec_.resizable) gtk_widget_set_size_request(gtk_bin_get_child(GTK_BIN(window_)), w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  if (priming_active()) priming->resized(w, h);
  return ok();
}

support::Status<> GtkAppWindow::set_position(LogicalPoint position) {
  forget_placement();
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return support::fail("invalid window position");
  remembered_ = std::make_pair(to_int(position.x), to_int(position.y));
  gtk_window_move(GTK_WINDOW(window_), remembered_->first, remembered_->second);
  // A window that was shown before and is hidden now keeps its old place when shown again, whatever
  // gtk_window_move asked: move its X window itself.
  if (!gtk_widget_get_mapped(window_))
    if (GdkWindow* w = gtk_widget_get_window(window_)) gdk_window_move(w, remembered_->first, remembered_->second);
  return ok();
}

support::Status<> GtkAppWindow::show() {
  forget_placement();
  if (priming) priming->shown();
  if (remembered_) gtk_window_move(GTK_WINDOW(window_), remembered_->first, remembered_->second);
  gtk_widget_show(window_);
  if (ignore_cursor_) (void)set_ignore_cursor_events(true);
  if (restack) restack();
  return ok();
}

support::Status<> GtkAppWindow::hide() {
  forget_placement();
  if (priming_active()) {
    priming->stop();
    return ok();
  }
  int x = 0, y = 0;
  if (gtk_widget_get_visible(window_)) {
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    remembered_ = std::make_pair(x, y);
  }
  // Without a window manager the X focus of a hidden window falls to the root, where no field
  // reads the keys: it goes back to the window it was taken from.
  GdkDisplay* display = gtk_widget_get_display(window_);
  const unsigned long give_back = gtk_widget_get_mapped(window_) && x_focus_within(display, xid()) ? focus_taken_from_ : 0;
  focus_taken_from_ = 0;
  gtk_widget_hide(window_);
  if (give_back) x_give_focus(display, give_back);
  return ok();
}

support::Status<> GtkAppWindow::unminimize() {
  forget_placement();
  gtk_window_deiconify(GTK_WINDOW(window_));
  return ok();
}

support::Status<> GtkAppWindow::set_focus() {
  if (!gtk_window_get_accept_focus(GTK_WINDOW(window_))) return ok();
  // Without a window manager nobody hands the focus over or back: note whose it is, so that
  // hiding gives it back, and ask the X server directly.
  if (!window_manager_runs()) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    if (!x_focus_within(display, xid())) focus_taken_from_ = x_focus_holder(display);
  }
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  if (GdkWindow* w = gtk_widget_get_window(window_)) gdk_window_focus(w, GDK_CURRENT_TIME);
  return ok();
}

support::Status<> GtkAppWindow::set_focusable(bool focusable) {
  if (priming_active()) {
    priming->set_focus_after(focusable, focusable && spec_.focus);
    return ok();
  }
  gtk_window_set_accept_focus(GTK_WINDOW(window_), focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), focusable && spec_.focus);
  return ok();
}

support::Status<> GtkAppWindow::set_visible_on_all_workspaces(bool on) {
  if (on)
    gtk_window_stick(GTK_WINDOW(window_));
  else
    gtk_window_unstick(GTK_WINDOW(window_));
  return ok();
}

support::Status<> GtkAppWindow::set_level(int level) {
  level_ = level;
  gtk_window_set_keep_above(GTK_WINDOW(window_), level > 0);
  if (restack) restack();
  return ok();
}

support::Status<> GtkAppWindow::set_collection_behavior(unsigned bits) {
  // Joining every space is sticking; the other bits have no X11 counterpart.
  return set_visible_on_all_workspaces((bits & kCollectionCanJoinAllSpaces) != 0);
}

support::Status<> GtkAppWindow::set_ignore_cursor_events(bool ignore) {
  ignore_cursor_ = ignore;
  if (!gtk_widget_get_realized(window_)) gtk_widget_realize(window_);
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(window_, nullptr);
  }
  return ok();
}

support::Status<> GtkAppWindow::set_veiled(bool veiled) {
  g_object_set_data(G_OBJECT(window_), kVeiledKey, veiled ? GINT_TO_POINTER(1) : nullptr);
  if (!gtk_widget_get_realized(window_)) gtk_widget_realize(window_);
  // The window is cut to nothing; under a compositor it is drawn fully transparent too.
  if (shaping) shaping->set_veiled(veiled);
  GdkDisplay* display = gtk_widget_get_display(window_);
  if (!GDK_IS_X11_DISPLAY(display) || !xid()) return ok();
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  Atom opacity = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_WINDOW_OPACITY");
  if (veiled) {
    const unsigned long transparent = 0;
    XChangeProperty(dpy, xid(), opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&transparent), 1);
  } else {
    XDeleteProperty(dpy, xid(), opacity);
  }
  return ok();
}

PixelBox GtkAppWindow::card_pixels(const Rect& card) const {
  const double s = std::max(1, gtk_widget_get_scale_factor(window_));
  const int x = to_int(card.x * s), y = to_int(card.y * s);
  return PixelBox{x, y, to_int((card.x + card.width) * s) - x, to_int((card.y + card.height) * s) - y};
}

bool GtkAppWindow::drawn_whole(const Rect& card) {
  if (!drawn) return true;
  return drawn->shows(card_pixels(card));
}

void GtkAppWindow::priming_painted(const Rect& card) {
  if (priming_active()) priming->painted(card_pixels(card));
}

const char* GtkAppWindow::priming_state() const {
  if (!priming) return "none";
  switch (priming->ended()) {
    case FirstPaintPriming::End::NotYet:
      return "not ended";
    case FirstPaintPriming::End::Drawn:
      return "drawn";
    case FirstPaintPriming::End::TimedOut:
      return "timed out";
    case FirstPaintPriming::End::CutShort:
      return "cut short";
  }
  return "none";
}

support::Status<> GtkAppWindow::start_dragging() {
  if (!drag) return support::fail("the window has no page");
  return drag->start();
}

support::Status<> GtkAppWindow::start_resize_dragging() {
  if (!gtk_widget_get_visible(window_)) return support::fail("the window is not visible");
  const Pointer pointer = pointer_now(window_);
  if (!pointer.ok) return support::fail("no pointer device");
  gtk_window_begin_resize_drag(GTK_WINDOW(window_), GDK_WINDOW_EDGE_SOUTH_EAST, 1, to_int(pointer.at.x),
                               to_int(pointer.at.y), GDK_CURRENT_TIME);
  return ok();
}

support::Result<Monitor> GtkAppWindow::current_monitor() const {
  const std::uint64_t generation = monitors_generation();
  if (monitor_ && monitor_->first == generation) return monitor_->second;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* w = gtk_widget_get_window(window_);
  GdkMonitor* m = display && w ? gdk_display_get_monitor_at_window(display, w) : nullptr;
  if (!m && display) m = gdk_display_get_monitor(display, 0);
  if (!m) return support::fail("no monitor");
  Monitor found = monitor_of(m);
  if (gtk_widget_get_mapped(window_)) monitor_ = std::make_pair(generation, found);
  return found;
}

GtkWindowSystem::GtkWindowSystem(WebKitBridge& bridge, std::string identifier)
    : bridge_(bridge),
      identifier_(std::move(identifier)),
      visibility_([this](const std::string& label, bool hidden) { bridge_.set_page_hidden(label, hidden); }),
      sight_(visibility_),
      screen_lock_([this](bool locked) { visibility_.set_screen_locked(locked); }) {}

GtkWindowSystem::~GtkWindowSystem() = default;

void GtkWindowSystem::set_activation_policy_accessory() {
  accessory_ = true;
  for (auto& w : windows_) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->widget()), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(w->widget()), TRUE);
  }
}

support::Status<> GtkWindowSystem::create_windows(const std::vector<WindowSpec>& specs) {
  for (const auto& spec : specs) {
    if (window(spec.label)) return support::fail("a window labelled " + spec.label + " already exists");
    if (!(spec.size.width >= 1 && spec.size.height >= 1 && spec.size.width < 1e6 && spec.size.height < 1e6))
      return support::fail("window " + spec.label + " has an invalid size");
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) return support::fail("cannot create window " + spec.label);
    GtkWindow* gw = GTK_WINDOW(widget);
    gtk_window_set_title(gw, spec.title.c_str());
    gtk_window_set_decorated(gw, spec.decorations);
    gtk_window_set_resizable(gw, spec.resizable);
    gtk_window_set_keep_above(gw, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, spec.skip_taskbar || accessory_);
    gtk_window_set_skip_pager_hint(gw, spec.skip_taskbar || accessory_);
    gtk_window_set_accept_focus(gw, spec.focusable);
    gtk_window_set_focus_on_map(gw, spec.focusable && spec.focus);
    gtk_window_set_default_size(gw, to_int(spec.size.width), to_int(spec.size.height));
    if (spec.min_size) {
      GdkGeometry hints{};
      hints.min_width = to_int(spec.min_size->width);
      hints.min_height = to_int(spec.min_size->height);
      gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    // The alpha visual also without a compositor: the painted alpha is what shapes the window then.
    bool alpha_visual = false;
    if (spec.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(widget);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
        gtk_widget_set_visual(widget, rgba);
        alpha_visual = true;
      }
      gtk_widget_set_app_paintable(widget, TRUE);
    }
    // Before the view's own handler, which would stop its page painting.
    g_signal_connect(widget, "visibility-notify-event", G_CALLBACK(on_visibility), nullptr);
    GtkWidget* view = GTK_WIDGET(bridge_.create_view(spec.label, spec.page, spec.transparent));
    // A window the user cannot resize keeps exactly its declared size.
    if (!spec.resizable) gtk_widget_set_size_request(view, to_int(spec.size.width), to_int(spec.size.height));
    gtk_container_add(GTK_CONTAINER(widget), view);
    gtk_widget_show(view);

    auto window = std::make_unique<GtkAppWindow>(spec, widget);
    window->drag = std::make_unique<WindowDrag>(widget, view, [w = window.get()](int x, int y) {
      (void)w->set_position(LogicalPoint{static_cast<double>(x), static_cast<double>(y)});
    });
    window->restack = [this] { restack(); };
    auto* ctx = new EventContext{this, window.get()};
    g_signal_connect_data(widget, "configure-event", G_CALLBACK(on_configure), ctx,
                          [](gpointer p, GClosure*) { delete static_cast<EventContext*>(p); }, GConnectFlags(0));
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), ctx);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), ctx);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), nullptr);
    sight_.watch(widget, spec.label);
    gtk_widget_realize(widget);
    // Read before the shaping makes the painted pixels opaque.
    window->drawn = std::make_unique<DrawnCard>(widget);
    if (alpha_visual) window->shaping = std::make_unique<WindowShaping>(widget);
    if (!spec.visible) {
      window->priming = std::make_unique<FirstPaintPriming>(widget, *window->drawn);
      g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window.get());
    }
    window->last_position = window->outer_position().value_or({});
    window->last_size = window->outer_size().value_or({});
    GtkAppWindow* raw = window.get();
    windows_.push_back(std::move(window));
    if (spec.visible) (void)raw->show();
  }
  return support::Done{};
}

Window* GtkWindowSystem::window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

std::vector<Monitor> GtkWindowSystem::monitors() const { return all_monitors(gdk_display_get_default()); }

std::optional<Monitor> GtkWindowSystem::primary_monitor() const { return primary_of(gdk_display_get_default()); }

void GtkWindowSystem::set_event_handler(std::function<void(const WindowEvent&)> handler) { handler_ = std::move(handler); }

bool GtkWindowSystem::places_windows_off_screen() const {
  // Only without a window manager: one keeps a managed window on the screen.
  return !window_manager_runs();
}

void GtkWindowSystem::deliver(const WindowEvent& event) {
  if (handler_) handler_(event);
}

std::filesystem::path GtkWindowSystem::config_dir() const { return user_config_dir(identifier_); }
std::filesystem::path GtkWindowSystem::cache_dir() const { return user_cache_dir(identifier_); }

void GtkWindowSystem::restack() {
  // Raise visible windows in ascending level so the highest ends on top (the panel over the pet).
  std::vector<GtkAppWindow*> order;
  for (auto& w : windows_)
    if (gtk_widget_get_visible(w->widget()) && w->level() > 0) order.push_back(w.get());
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->level() < b->level(); });
  for (auto* w : order)
    if (GdkWindow* gw = gtk_widget_get_window(w->widget())) gdk_window_raise(gw);
}

}  // namespace kivo::platform::linux_desktop
