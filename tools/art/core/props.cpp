/*
 * Draws the things the fox holds or works on, in two passes that the caller places around her arms
 * and paws. Each pass picks a drawing by the pose's prop and skips the kinds that belong to the
 * other. In the drawings prop_open sets how far the thing is shown, and prop_t moves its details.
 * Held things are placed straight from the paw centres, so the context must already be in body
 * space. The other pass starts in stage space, where the tablet and the book apply body_matrix
 * themselves and the notebook does not.
 */
#include "props.hpp"

#include "draw_util.hpp"
#include "fox.hpp"

namespace kivo::art {

namespace {

const Rgb kPaper = hex(0xFFF8E7);
const Rgb kInk = hex(0x6B5B7B);

void ledge_notebook(cairo_t* cr, const Pose& p, const Palette& pal) {
  const double a = p.prop_open;
  cairo_save(cr);
  // The notebook lies on the rim, not on the body: it takes 0.3 of the sideways offset, 3 units
  // for pos.x = 10, and none of the lean or stretch.
  cairo_translate(cr, kAnchorX + p.pos.x * 0.3, kLedgeY);
  cairo_scale(cr, 0.6 + 0.4 * a, a);
  // Seen from above at a slant: the cover shows as a coloured rim under two cream pages.
  cairo_new_path(cr);
  cairo_move_to(cr, -37, 0.5);
  cairo_line_to(cr, 37, 0.5);
  cairo_line_to(cr, 32, -15);
  cairo_line_to(cr, -32, -15);
  cairo_close_path(cr);
  fill_outline(cr, pal.cape, pal.outline, 1.5);
  for (int side : {-1, 1}) {
    cairo_new_path(cr);
    cairo_move_to(cr, 0, -2.2);
    cairo_curve_to(cr, side * 12, -3.6, side * 24, -3.2, side * 34, -2.0);
    cairo_line_to(cr, side * 29.5, -15.2);
    cairo_curve_to(cr, side * 20, -16.8, side * 8, -16.4, 0, -14.6);
    cairo_close_path(cr);
    fill_outline(cr, kPaper, pal.outline, 1.1);
  }
  cairo_new_path(cr);
  cairo_move_to(cr, 0, -14.6);
  cairo_line_to(cr, 0, -2.2);
  stroke(cr, pal.fur_shade, 1.0);
  // Left page: a star chart; right page: the lines she is writing.
  star5(cr, -24, -9, 3.6);
  fill(cr, pal.trim);
  star4(cr, -15, -12, 1.8);
  fill(cr, pal.accent);
  const double written = p.prop_t;
  for (int i = 0; i < 3; ++i) {
    // Each line takes a third of prop_t and they fill in turn: at 0.5 the first is 20 long, the
    // second 10 and the third is skipped.
    const double len = std::clamp(written * 3 - i, 0.0, 1.0) * 20;
    if (len <= 0.1) continue;
    cairo_new_path(cr);
    cairo_move_to(cr, 6 + i * 0.8, -12 + i * 3.4);
    cairo_line_to(cr, 6 + i * 0.8 + len, -12 + i * 3.4);
    stroke(cr, kInk, 1.0, 0.85);
  }
  cairo_restore(cr);
}

void quill(cairo_t* cr, const Pose& p, const Palette& pal) {
  const double side = p.quill > 0 ? 1 : -1;
  const Vec at = side > 0 ? p.paw_r : p.paw_l;
  const double a = std::min(1.0, std::abs(p.quill));
  cairo_save(cr);
  cairo_translate(cr, at.x, at.y);
  // The negative x scale mirrors the left quill. It is set before the rotation, so the tilt is
  // mirrored too and the feather leans outwards on either side.
  cairo_scale(cr, side * a, a);
  cairo_rotate(cr, deg(28));
  cairo_new_path(cr);
  cairo_move_to(cr, 0, 6);
  cairo_curve_to(cr, -5, -6, -2, -16, 3, -22);
  cairo_curve_to(cr, 5, -14, 4, -4, 0, 6);
  cairo_close_path(cr);
  fill_outline(cr, mix(pal.accent, hex(0xFFFFFF), 0.55), pal.outline, 1.0);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, 8);
  cairo_curve_to(cr, 0.5, -4, 1.5, -12, 3, -21);
  stroke(cr, pal.outline, 0.8);
  cairo_restore(cr);
}

void typing_tablet(cairo_t* cr, const Pose& p, const Palette& pal) {
  cairo_save(cr);
  cairo_matrix_t m = body_matrix(p);
  cairo_transform(cr, &m);
  const double a = p.prop_open;
  // An opening tablet rises into place as it grows: at prop_open 0.5 it sits 5 units low at 0.75
  // of its size.
  cairo_translate(cr, 0, -37 + (1 - a) * 10);
  cairo_scale(cr, 0.5 + 0.5 * a, 0.5 + 0.5 * a);
  radial_blot(cr, 0, 0, 36, 11, pal.accent, 0.35 * a);
  round_rect(cr, -29, -5.5, 58, 11, 4);
  fill_outline(cr, mix(pal.cape, hex(0xFFFFFF), 0.35), pal.outline, 1.4);
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 7; ++k) {
      const double x = -24 + k * 8 + row * 2;
      // A key is bright for a quarter of its cycle, and the offsets per key and row scatter the
      // flashes. At prop_t 0 keys 0, 3 and 6 of the first row are lit. The factor 7 is whole, so
      // prop_t 1 shows the same keys as 0 and the clip can loop.
      const double lit = std::fmod(p.prop_t * 7 + k * 0.37 + row * 0.5, 1.0) < 0.25 ? 1.0 : 0.55;
      round_rect(cr, x - 3, -3.8 + row * 4, 6, 3, 1);
      fill(cr, mix(pal.accent, hex(0xFFFFFF), 0.55), lit);
    }
  }
  cairo_restore(cr);
}

void open_book(cairo_t* cr, const Pose& p, const Palette& pal) {
  cairo_save(cr);
  cairo_matrix_t m = body_matrix(p);
  cairo_transform(cr, &m);
  const double a = p.prop_open;
  cairo_translate(cr, 0, -44);
  // The width grows from the spine at x = 0 while the height starts at 0.7, so the book seems to
  // unfold sideways.
  cairo_scale(cr, a, 0.7 + 0.3 * a);
  round_rect(cr, -23, -13, 46, 27, 3);
  fill_outline(cr, pal.cape, pal.outline, 1.4);
  for (int side : {-1, 1}) {
    cairo_new_path(cr);
    cairo_move_to(cr, 0, -11);
    cairo_curve_to(cr, side * 8, -14, side * 16, -13, side * 21, -11);
    cairo_line_to(cr, side * 21, 11);
    cairo_curve_to(cr, side * 16, 9, side * 8, 9, 0, 12);
    cairo_close_path(cr);
    fill_outline(cr, kPaper, pal.outline, 1.0);
  }
  // The constellation on the left page and text on the right.
  const double tw = p.prop_t;
  cairo_new_path(cr);
  cairo_move_to(cr, -16, 4);
  cairo_line_to(cr, -11, -4);
  cairo_line_to(cr, -5, 1);
  stroke(cr, pal.accent, 0.9);
  for (Vec s : {Vec{-16, 4}, Vec{-11, -4}, Vec{-5, 1}}) {
    // Adding the star's x to the angle makes the three twinkle out of step.
    star4(cr, s.x, s.y, 2.0 + 0.6 * std::sin(tw * 2 * kPi + s.x));
    fill(cr, pal.trim);
  }
  for (int i = 0; i < 4; ++i) {
    cairo_new_path(cr);
    cairo_move_to(cr, 4, -6 + i * 4);
    cairo_line_to(cr, 17 - (i % 2) * 3, -6 + i * 4);
    stroke(cr, kInk, 0.8, 0.55);
  }
  // A page lifting as it turns.
  if (tw > 0.6 && tw < 0.95) {
    const double s = (tw - 0.6) / 0.35;
    // The free edge swings from 20 on the right to -20 on the left. At prop_t 0.775, s is 0.5 and
    // x is 0: the page stands edge-on, and the sine terms give it the highest lift.
    const double x = std::cos(s * kPi) * 20;
    cairo_new_path(cr);
    cairo_move_to(cr, 0, -11);
    cairo_curve_to(cr, x * 0.5, -14 - 4 * std::sin(s * kPi), x, -12, x, -11);
    cairo_line_to(cr, x, 10);
    cairo_curve_to(cr, x * 0.5, 9 - 3 * std::sin(s * kPi), 0, 11, 0, 12);
    cairo_close_path(cr);
    fill_outline(cr, kPaper, pal.outline, 0.9);
  }
  cairo_restore(cr);
}

void wand(cairo_t* cr, const Pose& p, const Palette& pal) {
  const Vec at = p.paw_r;
  // Measured from straight up, since y grows downwards: the wand swings between -75 and 5 degrees,
  // starting from -35.
  const double ang = deg(-35 + 40 * std::sin(p.prop_t * 2 * kPi));
  const double len = 26 * p.prop_open;
  const Vec tip{at.x + std::sin(ang) * len, at.y - std::cos(ang) * len};
  cairo_new_path(cr);
  cairo_move_to(cr, at.x - std::sin(ang) * 4, at.y + std::cos(ang) * 4);
  cairo_line_to(cr, tip.x, tip.y);
  // The same line is stroked twice, and the wider dark stroke leaves a 0.8 outline showing on each
  // side of the wood.
  stroke(cr, pal.outline, 3.6);
  cairo_new_path(cr);
  cairo_move_to(cr, at.x - std::sin(ang) * 4, at.y + std::cos(ang) * 4);
  cairo_line_to(cr, tip.x, tip.y);
  stroke(cr, hex(0xB98A5B), 2.0);
  radial_blot(cr, tip.x, tip.y, 11, 11, pal.accent, 0.45 * p.prop_open);
  star5(cr, tip.x, tip.y, 6.2 * p.prop_open, ang);
  fill_outline(cr, hex(0xFFE38A), pal.outline, 1.1);
}

void mug(cairo_t* cr, const Pose& p, const Palette& pal) {
  const Vec c = lerp(p.paw_l, p.paw_r, 0.5) + Vec{0, -2};
  const double s = p.prop_open;
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_scale(cr, s, s);
  // Negative angles turn anticlockwise on screen, so the mug tips to the left, by 28 degrees at
  // prop_t 1.
  cairo_rotate(cr, deg(p.prop_t * -28));
  cairo_new_path(cr);
  cairo_arc(cr, 9.5, 0, 4.2, -kPi / 2, kPi / 2);
  stroke(cr, pal.outline, 3.6);
  cairo_new_path(cr);
  cairo_arc(cr, 9.5, 0, 4.2, -kPi / 2, kPi / 2);
  stroke(cr, pal.trim, 1.8);
  round_rect(cr, -9, -8, 18, 16, 4);
  fill_outline(cr, hex(0xFFF6E6), pal.outline, 1.4);
  cairo_rectangle(cr, -8.3, 3.2, 16.6, 2.6);
  fill(cr, pal.cape, 0.9);
  ellipse(cr, 0, -7.5, 8, 2.2);
  fill_outline(cr, hex(0x8A5A3C), pal.outline, 1.0);
  ellipse(cr, -2, -7.8, 2.6, 0.9);
  fill(cr, hex(0xFFFFFF), 0.7);
  star5(cr, 0, -1.2, 3.0);
  fill(cr, mix(pal.trim, pal.cape, 0.2));
  cairo_restore(cr);
}

void flask(cairo_t* cr, const Pose& p, const Palette& pal) {
  const Vec at = p.paw_r + Vec{0, -9};
  const double s = p.prop_open;
  cairo_save(cr);
  cairo_translate(cr, at.x, at.y);
  cairo_scale(cr, s, s);
  cairo_rotate(cr, deg(10 * std::sin(p.prop_t * 2 * kPi)));
  cairo_new_path(cr);
  cairo_move_to(cr, -2.6, -12);
  cairo_line_to(cr, -2.6, -5);
  cairo_curve_to(cr, -10, -2, -10, 9, 0, 9);
  cairo_curve_to(cr, 10, 9, 10, -2, 2.6, -5);
  cairo_line_to(cr, 2.6, -12);
  cairo_close_path(cr);
  // Filling and clipping use up the current path, so one copy serves the glass, the clip and the
  // outline. Its points are in user space: the transform must not change until the last append.
  cairo_path_t* path = cairo_copy_path(cr);
  fill(cr, hex(0xF4FBFF), 0.95);
  // This inner save confines the clip to the liquid and bubbles; without the matching restore the
  // outline and the cork would be cut as well.
  cairo_save(cr);
  cairo_append_path(cr, path);
  cairo_clip(cr);
  cairo_rectangle(cr, -10, 0.5 + std::sin(p.prop_t * 4 * kPi) * 0.8, 20, 10);
  fill(cr, pal.vial);
  for (int i = 0; i < 3; ++i) {
    // Bubbles climb from y = 7 towards -2, a third of a cycle apart: at prop_t 0 they sit at 7, 4
    // and 1.
    const double y = 7 - std::fmod(p.prop_t * 3 + i / 3.0, 1.0) * 9;
    ellipse(cr, -3 + i * 3, y, 1.0, 1.0);
    fill(cr, hex(0xFFFFFF), 0.85);
  }
  cairo_restore(cr);
  cairo_append_path(cr, path);
  stroke(cr, pal.outline, 1.3);
  cairo_path_destroy(path);
  round_rect(cr, -3.5, -15, 7, 3.5, 1.2);
  fill_outline(cr, hex(0xC8A27A), pal.outline, 1.0);
  cairo_restore(cr);
}

}  // namespace

void draw_held_prop(cairo_t* cr, const Pose& p, const Palette& pal) {
  // Tested before prop_open because the quill has its own visibility and can appear along with any
  // prop, or with none.
  if (std::abs(p.quill) > 0.02) quill(cr, p, pal);
  // Mug and flask are scaled by prop_open itself, and a scale of 0 would put the Cairo context
  // into an error state that stops all later drawing.
  if (p.prop_open <= 0.02) return;
  switch (p.prop) {
    case Prop::Wand: wand(cr, p, pal); break;
    case Prop::Mug: mug(cr, p, pal); break;
    case Prop::Flask: flask(cr, p, pal); break;
    default: break;
  }
}

void draw_prop_behind_paws(cairo_t* cr, const Pose& p, const Palette& pal) {
  if (p.prop_open <= 0.02) return;
  switch (p.prop) {
    case Prop::Notebook: ledge_notebook(cr, p, pal); break;
    case Prop::Tablet: typing_tablet(cr, p, pal); break;
    case Prop::Book: open_book(cr, p, pal); break;
    default: break;
  }
}

}  // namespace kivo::art
