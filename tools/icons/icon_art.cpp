/*
 * Draws the icon from one vector design at whatever pixel size is asked for, painting from back to
 * front: tile, glow, stars, then head.
 */
#include "icon_art.hpp"

#include "core/draw_util.hpp"
#include "core/fox.hpp"

namespace kivo::icons {

using namespace kivo::art;

cairo_surface_t* render_icon(int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  const double k = size / 128.0;  // designed on a 128-pixel grid
  cairo_scale(cr, k, k);
  const Palette& pal = skins()[0];

  round_rect(cr, 4, 4, 120, 120, 28);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 4, 0, 124);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.23, 0.28, 0.45);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.12, 0.14, 0.25);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  radial_blot(cr, 64, 70, 54, 50, pal.accent, 0.22);
  star4(cr, 100, 26, 9, 0.3);
  fill(cr, pal.trim);
  star4(cr, 24, 34, 4.5, 0.3);
  fill(cr, pal.trim, 0.8);

  Pose p;
  p.face.blush = 0.8;
  // The save and restore pair confines the head's shift and scale to draw_head.
  cairo_save(cr);
  cairo_translate(cr, 64, 74);
  // Small icons get a bolder head so the ears and eyes survive the downscale.
  const double head = size <= 32 ? 0.98 : 0.9;
  // Scaling after the translation keeps the head centred on (64, 74) whichever factor is chosen.
  cairo_scale(cr, head, head);
  draw_head(cr, p, pal);
  cairo_restore(cr);
  cairo_destroy(cr);
  // Finishes pending drawing so that the caller can read the pixels directly.
  cairo_surface_flush(s);
  return s;
}

}  // namespace kivo::icons
