/*
 * Finds the top-level's place in the root's stacking order, unites the bounding shapes of the
 * viewable windows above it, and tests its rectangle against that union. Everything is compared in
 * root coordinates. A failed query about the window itself or the stack answers "not covered".
 */
#include "platform/linux/window_cover.hpp"

#include <cairo.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// The child of the root that holds `window` (its window manager's frame, or itself).
::Window root_child_of(Display* d, ::Window window, ::Window root) {
  for (::Window w = window;;) {
    ::Window r = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

// Shape rectangles are relative to their window, so its root position is added: a window at (100,
// 50) with a rectangle at (10, 0) covers from (110, 50).
void add_bounding_shape(Display* d, ::Window w, const XWindowAttributes& a, cairo_region_t* region) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r{a.x + rects[i].x, a.y + rects[i].y, rects[i].width, rects[i].height};
    cairo_region_union_rectangle(region, &r);
  }
  if (rects) XFree(rects);
}

}  // namespace

bool window_fully_covered(Display* d, unsigned long window) {
  const ::Window root = DefaultRootWindow(d);
  XWindowAttributes own{};
  if (!XGetWindowAttributes(d, window, &own) || own.map_state != IsViewable) return false;
  int x = 0, y = 0;
  ::Window child = 0;
  // Under a frame, own.x and own.y are relative to that frame, hence the translation.
  XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child);
  const ::Window holder = root_child_of(d, window, root);

  ::Window r = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!holder || !XQueryTree(d, root, &r, &parent, &children, &n)) return false;
  cairo_region_t* cover = cairo_region_create();
  bool above = false;  // the root's children come bottom to top
  for (unsigned i = 0; i < n; ++i) {
    if (children[i] == holder) {
      above = true;
      continue;
    }
    if (!above) continue;
    XWindowAttributes a{};
    // A window that vanished since the query is skipped, as is an InputOnly one, which displays
    // nothing.
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
    add_bounding_shape(d, children[i], a, cover);
  }
  if (children) XFree(children);
  const cairo_rectangle_int_t target{x, y, own.width, own.height};
  // Partial overlap does not count, but two windows each hiding one half together do.
  const bool covered = cairo_region_contains_rectangle(cover, &target) == CAIRO_REGION_OVERLAP_IN;
  cairo_region_destroy(cover);
  return covered;
}

}  // namespace kivo::platform::linux_desktop
