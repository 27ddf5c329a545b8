/*
 * Supplies the shapes and paint steps used by the drawing code. The shape functions only add to
 * the current Cairo path, and nothing shows until a fill or stroke paints that path and clears it.
 * The soft spot is the exception: it builds, paints and cleans up by itself. Colour and line
 * settings made by the paint helpers stay set on the context afterwards.
 */
#include "draw_util.hpp"

namespace kivo::art {

void set_rgb(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// Draws a unit circle under a scaled matrix. The matrix is restored before any stroke, so the
// outline keeps an even width instead of being stretched with the shape. Both radii must be
// nonzero, because Cairo puts the context into an error state on a zero scale.
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // Starts a fresh subpath; otherwise Cairo would draw a line from the previous point to the start
  // of the arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
}

// Only the corners are drawn; `cairo_arc` adds the straight sides by joining each arc to the last
// point. Keep `r` within half the shorter side, such as at most 3 for a 10 by 6 box, or the
// corners overlap.
void round_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
  cairo_close_path(cr);
}

void fill(cairo_t* cr, Rgb c, double alpha) {
  set_rgb(cr, c, alpha);
  cairo_fill(cr);
}

void stroke(cairo_t* cr, Rgb c, double width, double alpha) {
  set_rgb(cr, c, alpha);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void fill_outline(cairo_t* cr, Rgb body, Rgb line, double width) {
  set_rgb(cr, body);
  // The path has to survive the fill, since the stroke needs it again. The line is centred on the
  // edge, so half its width covers the body colour.
  cairo_fill_preserve(cr);
  stroke(cr, line, width);
}

void radial_blot(cairo_t* cr, double cx, double cy, double rx, double ry, Rgb c, double alpha, double inner) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, alpha);
  cairo_pattern_add_color_stop_rgba(p, inner, c.r, c.g, c.b, alpha);
  cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
  cairo_set_source(cr, p);
  // The path is not part of what `cairo_save` keeps, so any unfinished path of the caller is
  // dropped here.
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so this only gives up ours.
  cairo_pattern_destroy(p);
  cairo_restore(cr);
}

// The tips lie at `r`, and the curves between them are pulled in towards the centre by `k`. With r
// = 10 and pinch = 0.28, `k` is 2.8; a smaller pinch gives thinner points.
void star4(cairo_t* cr, double cx, double cy, double r, double pinch) {
  const double k = r * pinch;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, cx, cy - r);
  cairo_curve_to(cr, cx + k * 0.4, cy - k, cx + k, cy - k * 0.4, cx + r, cy);
  cairo_curve_to(cr, cx + k, cy + k * 0.4, cx + k * 0.4, cy + k, cx, cy + r);
  cairo_curve_to(cr, cx - k * 0.4, cy + k, cx - k, cy + k * 0.4, cx - r, cy);
  cairo_curve_to(cr, cx - k, cy - k * 0.4, cx - k * 0.4, cy - k, cx, cy - r);
  cairo_close_path(cr);
}

void star5(cairo_t* cr, double cx, double cy, double r, double rotation) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < 10; ++i) {
    // Ten corners, 36 degrees apart, alternate between the outer radius and 0.46 of it.
    // Subtracting a quarter turn makes the first tip point straight up when `rotation` is 0.
    const double a = rotation - kPi / 2 + i * kPi / 5;
    const double rr = (i % 2 == 0) ? r : r * 0.46;
    const double x = cx + std::cos(a) * rr;
    const double y = cy + std::sin(a) * rr;
    if (i == 0) cairo_move_to(cr, x, y); else cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

}  // namespace kivo::art

namespace kivo::art {

namespace {
// Adds the piece from `p1` to `p2`; the outer points only set the direction at each end. The
// current point must already be `p1`. Neighbouring pieces share a tangent at their common point,
// so the joint shows no corner.
void curve_segment(cairo_t* cr, Vec p0, Vec p1, Vec p2, Vec p3) {
  const Vec c1 = p1 + (p2 - p0) * (1.0 / 6.0);
  const Vec c2 = p2 - (p3 - p1) * (1.0 / 6.0);
  cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p2.x, p2.y);
}
}  // namespace

void smooth_closed(cairo_t* cr, const Vec* pts, int n) {
  cairo_new_sub_path(cr);
  cairo_move_to(cr, pts[0].x, pts[0].y);
  for (int i = 0; i < n; ++i) {
    // Adding `n` before the modulo keeps the index from going negative. With n = 4 and i = 0 the
    // points are 3, 0, 1, 2. At least one point is required, as `pts[0]` is read before the loop.
    curve_segment(cr, pts[(i + n - 1) % n], pts[i], pts[(i + 1) % n], pts[(i + 2) % n]);
  }
  cairo_close_path(cr);
}

void smooth_open(cairo_t* cr, const Vec* pts, int n) {
  cairo_new_sub_path(cr);
  cairo_move_to(cr, pts[0].x, pts[0].y);
  for (int i = 0; i + 1 < n; ++i) {
    // The ends have no outer neighbour, so the end point stands in for it. Three points give the
    // pieces 0, 0, 1, 2 and 0, 1, 2, 2.
    curve_segment(cr, pts[i > 0 ? i - 1 : 0], pts[i], pts[i + 1], pts[i + 2 < n ? i + 2 : n - 1]);
  }
}

}  // namespace kivo::art
