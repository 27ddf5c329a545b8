#pragma once
// Thin wrappers over Cairo's path calls, so the drawing code reads as shapes and colours.
#include <cairo.h>

#include "geom.hpp"
#include "palette.hpp"

namespace kivo::art {

void set_rgb(cairo_t* cr, Rgb c, double alpha = 1.0);
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry);
void round_rect(cairo_t* cr, double x, double y, double w, double h, double r);
// fill/stroke consume the current path.
void fill(cairo_t* cr, Rgb c, double alpha = 1.0);
void stroke(cairo_t* cr, Rgb c, double width, double alpha = 1.0);
// Fill with `body`, then outline with `line`; the usual look of every part of the fox.
void fill_outline(cairo_t* cr, Rgb body, Rgb line, double width);
// A soft elliptical spot: full `alpha` out to `inner` of the radius, then fading to nothing.
void radial_blot(cairo_t* cr, double cx, double cy, double rx, double ry, Rgb c, double alpha, double inner = 0.0);
// A four-pointed sparkle.
void star4(cairo_t* cr, double cx, double cy, double r, double pinch = 0.28);
// A five-pointed star.
void star5(cairo_t* cr, double cx, double cy, double r, double rotation = 0);

}  // namespace kivo::art

namespace kivo::art {
// A closed curve through the points (Catmull-Rom turned into Bezier segments).
void smooth_closed(cairo_t* cr, const Vec* pts, int n);
// An open curve through the points.
void smooth_open(cairo_t* cr, const Vec* pts, int n);
}  // namespace kivo::art
