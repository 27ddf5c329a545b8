/*
 * Draws the small cues around the fox from the strength fields in the pose. One pass paints the
 * glow meant to lie under the figure, the other paints the remaining cues over it. A strength of
 * 0.01 or less skips its cue, and larger values scale its opacity, its size or both. `fx_phase`
 * drives the motion, with repeated items offset from each other within the cycle. Positions follow
 * the head, except for the steam, which follows the paws.
 */
#include "effects.hpp"

#include "draw_util.hpp"
#include "fox.hpp"

namespace kivo::art {

namespace {

// Strokes the same letter twice, a wide white one first as a halo and the coloured one on top. The
// path is built again because the first stroke consumes it. At s = 4 the widths are 5.2 and 2.4.
void letter_z(cairo_t* cr, double x, double y, double s, Rgb c, double alpha) {
  cairo_new_path(cr);
  cairo_move_to(cr, x - s, y - s);
  cairo_line_to(cr, x + s, y - s);
  cairo_line_to(cr, x - s, y + s);
  cairo_line_to(cr, x + s, y + s);
  stroke(cr, hex(0xFFFFFF), s * 0.9 + 1.6, alpha);
  cairo_new_path(cr);
  cairo_move_to(cr, x - s, y - s);
  cairo_line_to(cr, x + s, y - s);
  cairo_line_to(cr, x - s, y + s);
  cairo_line_to(cr, x + s, y + s);
  stroke(cr, c, s * 0.45 + 0.6, alpha);
}

void note(cairo_t* cr, double x, double y, double s, Rgb c, double alpha) {
  ellipse(cr, x, y, 2.6 * s, 2.0 * s);
  fill(cr, c, alpha);
  cairo_new_path(cr);
  cairo_move_to(cr, x + 2.3 * s, y);
  cairo_line_to(cr, x + 2.3 * s, y - 9 * s);
  cairo_curve_to(cr, x + 5 * s, y - 7.5 * s, x + 6 * s, y - 6 * s, x + 5.5 * s, y - 3.5 * s);
  stroke(cr, c, 1.3 * s, alpha);
}

// Only leaves a path, starting at the lower tip; the caller sets the colour and fills it.
void heart(cairo_t* cr, double x, double y, double s) {
  cairo_new_path(cr);
  cairo_move_to(cr, x, y + 3.2 * s);
  cairo_curve_to(cr, x - 6 * s, y - 0.5 * s, x - 2.5 * s, y - 5 * s, x, y - 2 * s);
  cairo_curve_to(cr, x + 2.5 * s, y - 5 * s, x + 6 * s, y - 0.5 * s, x, y + 3.2 * s);
  cairo_close_path(cr);
}

}  // namespace

void draw_effects_behind(cairo_t* cr, const Pose& p, const Palette& pal) {
  if (p.sparkle > 0.01) {
    const HeadPlacement h = head_placement(p);
    radial_blot(cr, h.x, h.y + 30, 62, 70, pal.accent, 0.16 * p.sparkle);
  }
}

void draw_effects_front(cairo_t* cr, const Pose& p, const Palette& pal) {
  const HeadPlacement h = head_placement(p);
  const double ph = p.fx_phase;
  if (p.zzz > 0.01) {
    for (int i = 0; i < 3; ++i) {
      // Spaces the three letters a third of a cycle apart. At ph = 0.5 their progress is 0.5, 0.83
      // and 0.17, so they sit at different heights. Each drifts up and to the right and grows as
      // its own `t` rises.
      const double t = std::fmod(ph + i / 3.0, 1.0);
      const double a = p.zzz * arc(t);
      letter_z(cr, h.x + 30 + t * 16 + i * 2, h.y - 30 - t * 34, 2.6 + t * 2.8, hex(0x8B7FC7), a);
    }
  }
  if (p.sweat > 0.01) {
    // The drop slides down by up to 4 units as its strength grows, while also becoming more
    // opaque.
    const double y = h.y - 16 + p.sweat * 4;
    cairo_new_path(cr);
    cairo_move_to(cr, h.x + 33, y - 6);
    cairo_curve_to(cr, h.x + 37, y, h.x + 37.5, y + 4, h.x + 33, y + 4);
    cairo_curve_to(cr, h.x + 28.5, y + 4, h.x + 29, y, h.x + 33, y - 6);
    cairo_close_path(cr);
    set_rgb(cr, hex(0xA5E3FF), p.sweat);
    cairo_fill_preserve(cr);
    stroke(cr, hex(0x4C8DB5), 1.1, p.sweat);
  }
  if (p.notes > 0.01) {
    for (int i = 0; i < 2; ++i) {
      const double t = std::fmod(ph + i * 0.5, 1.0);
      // One note rises on each side of the head, half a cycle apart, so one is midway when the
      // other starts over.
      const double side = i == 0 ? -1 : 1;
      note(cr, h.x + side * (40 + 6 * std::sin(t * 6)), h.y - 10 - t * 36, 1.0, i == 0 ? pal.accent : hex(0xF59EBB),
           p.notes * arc(t));
    }
  }
  if (p.sparkle > 0.01) {
    for (int i = 0; i < 4; ++i) {
      // Four sparkles sit a quarter turn apart and circle once per cycle on a flattened ring, 48
      // wide and 20 high from its centre, which lies 34 below the head position.
      const double a = ph * 2 * kPi + i * kPi / 2;
      const double x = h.x + std::cos(a) * 48;
      const double y = h.y + 34 + std::sin(a) * 20;
      // Each sparkle pulses twice per cycle, shifted by 1.7 radians from the one before so they
      // don't flash together. `tw` stays within 0 to 1, which gives radii from 2.5 to 5 at full
      // strength.
      const double tw = 0.5 + 0.5 * std::sin(ph * 4 * kPi + i * 1.7);
      star4(cr, x, y, (2.5 + 2.5 * tw) * p.sparkle);
      fill(cr, i % 2 ? hex(0xFDE68A) : mix(pal.accent, hex(0xFFFFFF), 0.3), 0.95 * p.sparkle);
    }
  }
  if (p.dizzy > 0.01) {
    for (int i = 0; i < 3; ++i) {
      const double a = ph * 2 * kPi + i * 2 * kPi / 3;
      const double x = h.x + std::cos(a) * 26;
      const double y = h.y - 36 + std::sin(a) * 7;
      // The stars appear by growing rather than fading, because `fill_outline` takes no opacity.
      // The orbit angle is also the rotation, so each star turns as it circles.
      star5(cr, x, y, 4.2 * p.dizzy, a);
      fill_outline(cr, hex(0xFDE047), hex(0xB7791F), 1.0);
    }
  }
  if (p.think > 0.01) {
    for (int i = 0; i < 3; ++i) {
      // The strength is split into thirds, one per bubble. At think = 0.5 the clamped values are
      // 1, 0.5 and 0, so the bubbles respond in order from the head outwards. The sine then makes
      // them pulse, each a little behind the last.
      const double pop = clamp01(p.think * 3 - i) * (0.75 + 0.25 * std::sin(ph * 2 * kPi - i));
      ellipse(cr, h.x + 34 + i * 6, h.y - 28 - i * 7, 1.4 + i * 0.7 * pop, 1.4 + i * 0.7 * pop);
      fill_outline(cr, hex(0xFFFFFF), pal.outline, 1.0);
    }
  }
  if (p.heart > 0.01) {
    for (int i = 0; i < 2; ++i) {
      const double t = std::fmod(ph + i * 0.5, 1.0);
      heart(cr, h.x + (i ? 36 : -38) + std::sin(t * 8) * 2, h.y - 18 - t * 26, 1.2 + 0.4 * t);
      set_rgb(cr, hex(0xFB7185), p.heart * arc(t));
      cairo_fill(cr);
    }
  }
  if (p.steam > 0.01) {
    // The paws are stored in body coordinates, so their midpoint goes through the body matrix to
    // find where they end up. The point is changed in place. The offsets below are added
    // afterwards, so the steam rises straight up even when the body leans.
    cairo_matrix_t m = body_matrix(p);
    Vec c = lerp(p.paw_l, p.paw_r, 0.5);
    cairo_matrix_transform_point(&m, &c.x, &c.y);
    for (int i = 0; i < 2; ++i) {
      const double t = std::fmod(ph + i * 0.5, 1.0);
      const double x = c.x - 3 + i * 6;
      const double y = c.y - 13 - t * 16;
      cairo_new_path(cr);
      cairo_move_to(cr, x, y + 6);
      cairo_curve_to(cr, x - 3, y + 3, x + 3, y, x, y - 4);
      stroke(cr, hex(0xFFFFFF), 2.2, p.steam * arc(t) * 0.9);
    }
  }
}

}  // namespace kivo::art
