#include "platform/linux/window_shaping.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/linux/compositor_leaving.hpp"
#include "platform/linux/compositor_takeover.hpp"
#include "platform/linux/opaque_mask.hpp"
#include "platform/linux/painted_pixels.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {

struct WindowShaping::State {
  GtkWidget* window = nullptr;
  GdkScreen* screen = nullptr;
  gulong draw_handler = 0;
  gulong map_handler = 0;
  gulong composited_handler = 0;
  // Painted with true alpha for a compositor that draws the screen (the shape keeps every pixel
  // that is not wholly transparent).
  bool composited = false;
  bool shaped = false;
  bool veiled = false;
  OpaqueMask mask;
  // The mask changed since its cuts were last made (most paints change nothing in it).
  bool mask_changed = true;
  std::vector<ShapeRect> applied;
  bool applied_for_compositor = false;
  bool applied_veiled = false;
  // A compositor has taken the selection; pixels stay opaque, cut at a quarter, until it has drawn.
  std::unique_ptr<CompositorTakeover> takeover;
};

namespace {

using State = WindowShaping::State;

Display* x_display_of(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

::Window x_window_of(GtkWidget* window) {
  GdkWindow* w = gtk_widget_get_window(window);
  return w && GDK_IS_X11_WINDOW(w) ? gdk_x11_window_get_xid(w) : 0;
}

bool has_shape_extension(Display* dpy) {
  int event_base = 0, error_base = 0;
  return XShapeQueryExtension(dpy, &event_base, &error_base);
}

// Sets the bounding shape straight on the X window: GDK would also clip its own painting to a
// shape it knows of, and the pixels outside it are the ones that tell when the shape must grow.
bool apply_shape(State& s) {
  Display* dpy = x_display_of(s.window);
  ::Window xid = x_window_of(s.window);
  if (!dpy || !xid) return false;
  const bool for_compositor = s.composited && !s.veiled;
  if (s.shaped && !s.mask_changed && for_compositor == s.applied_for_compositor && s.veiled == s.applied_veiled) return false;
  s.mask_changed = false;
  auto rects = s.veiled ? std::vector<ShapeRect>{} : s.mask.rectangles();
  // Under a compositor the cut at a quarter is handed over too, for the moment it goes.
  const auto solid = for_compositor ? s.mask.solid_rectangles() : rects;
  if (s.shaped && rects == s.applied && for_compositor == s.applied_for_compositor) {
    if (for_compositor) CompositorLeaving::keep_solid(xid, solid);
    return false;
  }
  CompositorLeaving::shape(xid, for_compositor, rects, solid, [&](const std::vector<ShapeRect>& cut) {
    std::vector<XRectangle> xr;
    xr.reserve(cut.size());
    for (const auto& r : cut)
      xr.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                              static_cast<unsigned short>(r.height)});
    XShapeCombineRectangles(dpy, xid, ShapeBounding, 0, 0, xr.data(), static_cast<int>(xr.size()), ShapeSet, YXBanded);
    XFlush(dpy);
  });
  s.applied = std::move(rects);
  s.applied_for_compositor = for_compositor;
  s.applied_veiled = s.veiled;
  s.shaped = true;
  return true;
}

// A compositor that draws shadows draws a window's shadow from its rectangle, clipped by its shape:
// a cut window would show a dark box wherever it paints nothing. Its page draws the shadows it
// wants itself. (Compositors of the compton line read this property.)
void refuse_compositor_shadow(GtkWidget* window) {
  Display* dpy = x_display_of(window);
  ::Window xid = x_window_of(window);
  if (!dpy || !xid) return;
  const long none = 0;
  XChangeProperty(dpy, xid, XInternAtom(dpy, "_COMPTON_SHADOW", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&none), 1);
}

// The window's size in X pixels.
std::pair<int, int> pixel_size(GtkWidget* window) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(window));
  return {gtk_widget_get_allocated_width(window) * scale, gtk_widget_get_allocated_height(window) * scale};
}

// Reads the alpha of what was painted from the paint's own buffer, where the pixels outside the
// current shape are painted too; unmapping writes the pixels made opaque back into the paint.
void read_painted_alpha(State& s, cairo_t* cr) {
  for (const PixelBox& box : painted_boxes(cr, s.mask.width(), s.mask.height()))
    with_painted_pixels(cr, box, [&](unsigned char* pixels, int stride, int width, int height) {
      if (s.mask.update(pixels, stride, box.x, box.y, width, height)) s.mask_changed = true;
    });
}

gboolean after_draw(GtkWidget* window, cairo_t* cr, gpointer data) {
  auto& s = *static_cast<State*>(data);
  const auto [width, height] = pixel_size(window);
  const bool resized = width != s.mask.width() || height != s.mask.height();
  if (resized) {
    s.mask.resize(width, height);
    s.mask_changed = true;
  }
  read_painted_alpha(s, cr);
  // A new size, or a new shape, is read in full at the next paint: the X server does not always
  // ask for the pixels a grown shape uncovers, and a part painted while outside the shape may
  // have been painted before the window's own paint saw it.
  if (apply_shape(s) || resized) gtk_widget_queue_draw(window);
  return FALSE;
}

// Pixels keep their alpha, or are cut at a quarter and made opaque; a full paint reads them anew.
void paint_for_compositor(State& s, bool composited) {
  if (composited) CompositorLeaving::compositor_draws();
  s.composited = composited;
  s.mask.set_keep_alpha(composited);
  gtk_widget_queue_draw(s.window);
}

void follow_compositor(State& s, bool arriving) {
  if (gdk_screen_is_composited(s.screen)) {
    if (s.composited || s.takeover) return;
    if (!arriving) {
      paint_for_compositor(s, true);
      return;
    }
    // Until the compositor draws, the X server shows the window by itself: a pixel given back
    // its partial alpha would show dark. The pixels stay opaque till then, however long it takes.
    s.takeover = std::make_unique<CompositorTakeover>(
        [&s] {
          s.takeover.reset();
          paint_for_compositor(s, true);
        },
        [&s] { gtk_widget_queue_draw(s.window); });
    return;
  }
  s.takeover.reset();
  // The shape that stayed on keeps the transparent pixels off the screen; the soft edges show dark
  // until this paint is read.
  if (s.composited) paint_for_compositor(s, false);
}

}  // namespace

WindowShaping::WindowShaping(GtkWidget* window) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.window = window;
  s.screen = gtk_widget_get_screen(window);
  Display* dpy = x_display_of(window);
  if (!s.screen || !dpy || !has_shape_extension(dpy)) return;
  s.draw_handler = g_signal_connect_after(window, "draw", G_CALLBACK(after_draw), &s);
  // An empty shape gets no expose events: the first paint is asked for when the window maps.
  s.map_handler = g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { gtk_widget_queue_draw(w); }), nullptr);
  s.composited_handler = g_signal_connect(s.screen, "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer data) {
                                            follow_compositor(*static_cast<State*>(data), true);
                                          }),
                                          &s);
  if (!gtk_widget_get_realized(window)) gtk_widget_realize(window);
  CompositorTakeover::follow_screen();
  CompositorLeaving::follow();
  refuse_compositor_shadow(window);
  // Nothing shows until the first paint is read.
  apply_shape(s);
  follow_compositor(s, false);
}

void WindowShaping::set_veiled(bool veiled) {
  State& s = *state_;
  if (s.veiled == veiled) return;
  s.veiled = veiled;
  if (!s.draw_handler || !gtk_widget_get_realized(s.window)) return;
  if (apply_shape(s)) gtk_widget_queue_draw(s.window);
}

WindowShaping::~WindowShaping() {
  State& s = *state_;
  s.takeover.reset();
  if (const ::Window xid = s.draw_handler ? x_window_of(s.window) : 0) CompositorLeaving::forget(xid);
  if (s.draw_handler) g_signal_handler_disconnect(s.window, s.draw_handler);
  if (s.map_handler) g_signal_handler_disconnect(s.window, s.map_handler);
  if (s.composited_handler) g_signal_handler_disconnect(s.screen, s.composited_handler);
}

}  // namespace kivo::platform::linux_desktop
