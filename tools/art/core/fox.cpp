/*
 * Paints the fox with Cairo by stacking flat shapes from back to front, so the order of calls
 * decides what hides what. draw_fox starts in stage space, enters body space for tail, cape,
 * torso, feet and neck, then head space for the head, and leaves arms and paws to
 * draw_front_layer. The spaces nest: face space sits in head space and head space in body space,
 * so a lean or squash of the body carries the head along.
 */
#include "fox.hpp"

#include <array>

#include "draw_util.hpp"
#include "effects.hpp"
#include "props.hpp"

namespace kivo::art {

namespace {

constexpr double kLine = 1.7;

// The last call on a Cairo matrix acts first on a point: it is tilted about the neck, moved to the
// neck, then takes the body's squash, lean and position.
cairo_matrix_t head_matrix(const Pose& p) {
  cairo_matrix_t m = body_matrix(p);
  cairo_matrix_translate(&m, p.head.x, kNeckY + p.head.y);
  cairo_matrix_rotate(&m, deg(p.tilt));
  return m;
}

// Expects the shape as the current path and leaves it there for the outline stroke that follows.
// The clip cuts off the stroke's outer half, so a width of 8 shows as a band of 4.
void rim_shade(cairo_t* cr, const Palette& pal, double width, double alpha) {
  // Shade just inside the outline, keeping the middle of each shape flat white.
  cairo_save(cr);
  cairo_clip_preserve(cr);
  set_rgb(cr, pal.fur_shade, alpha);
  cairo_set_line_width(cr, width);
  cairo_stroke_preserve(cr);
  cairo_restore(cr);
}

// A quadratic curve from a fixed root to p.tail, widened into a closed outline. p.tail must differ
// from the root, because the normal is divided by their distance.
void draw_tail(cairo_t* cr, const Pose& p, const Palette& pal) {
  const Vec root{-15, -15};
  const Vec tip = p.tail;
  const Vec d = tip - root;
  const double len = std::hypot(d.x, d.y);
  const Vec n{-d.y / len, d.x / len};  // left-hand normal
  // The control point lies 20 plus tail_bend off the middle of the root-tip line, and the curve
  // bulges by half of that: 10 at zero bend, upwards when the tip is straight to the left.
  const Vec ctrl = root + d * 0.5 + n * (20 + p.tail_bend);
  constexpr int kSteps = 9;
  std::array<Vec, kSteps * 2> outline{};
  for (int i = 0; i < kSteps; ++i) {
    const double s = i / double(kSteps - 1);
    const Vec a = lerp(root, ctrl, s);
    const Vec b = lerp(ctrl, tip, s);
    const Vec pt = lerp(a, b, s);
    const Vec tan = b - a;
    const double tl = std::max(1e-6, std::hypot(tan.x, tan.y));
    const Vec nn{-tan.y / tl, tan.x / tl};
    // Half the tail's thickness: about 9 at the root, 21.5 near the middle, 8 at the tip. Stopping
    // at 0.97 keeps the sine positive for the fractional power.
    const double w = 5 + 16.5 * std::pow(std::sin(kPi * std::min(0.97, s * 0.92 + 0.05)), 0.75);
    outline[i] = pt + nn * w;
    // One side fills slots 0 to 8 and the other 17 down to 9, so the points run round the tail as
    // a single loop with 8 and 9 at the tip.
    outline[kSteps * 2 - 1 - i] = pt - nn * w;
  }
  smooth_closed(cr, outline.data(), kSteps * 2);
  // cairo_clip consumes the path and cairo_restore does not bring it back, so the rim shade and
  // outline need this copy, which must be destroyed at the end.
  cairo_path_t* path = cairo_copy_path(cr);
  set_rgb(cr, pal.fur);
  cairo_fill_preserve(cr);
  cairo_save(cr);
  cairo_clip(cr);
  const Vec tip_c = tip - d * 0.06;
  radial_blot(cr, tip_c.x, tip_c.y, len * 0.3, len * 0.3, pal.tail_tip, 1.0, 0.55);
  // A few fur strokes along the tail.
  for (double s : {0.35, 0.55}) {
    const Vec a = lerp(lerp(root, ctrl, s), lerp(ctrl, tip, s), s);
    cairo_new_path(cr);
    cairo_move_to(cr, a.x - n.x * 5, a.y - n.y * 5);
    cairo_line_to(cr, a.x - n.x * 1 + d.x * 0.05, a.y - n.y * 1 + d.y * 0.05);
    stroke(cr, pal.fur_shade, 1.2, 0.9);
  }
  cairo_restore(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  rim_shade(cr, pal, 6, 0.45);
  stroke(cr, pal.outline, kLine);
  cairo_path_destroy(path);
}

void draw_body(cairo_t* cr, const Palette& pal) {
  static const std::array<Vec, 12> pts{{{0, -63}, {15, -60}, {24, -45}, {28.5, -25}, {25, -8}, {13, 0.5},
                                         {-13, 0.5}, {-25, -8}, {-28.5, -25}, {-24, -45}, {-15, -60}, {0, -63}}};
  // The twelfth point repeats the first, so the count of 11 leaves it out.
  smooth_closed(cr, pts.data(), 11);
  set_rgb(cr, pal.fur);
  cairo_fill_preserve(cr);
  rim_shade(cr, pal, 8, 0.5);
  stroke(cr, pal.outline, kLine);
  // Fluffy chest tuft under the cape.
  ellipse(cr, 0, -22, 13, 12);
  fill(cr, hex(0xFFFFFF), 0.55);
}

// The neck, from under the collar up into the head wherever the pose puts it: a stretched or
// tilted pose must never open a see-through gap between head and cape (the tail behind it is not
// always there to hide one).
void draw_neck(cairo_t* cr, const Pose& p, const Palette& pal) {
  // Relative to the body only: the context already carries the body matrix, and head_matrix would
  // apply it a second time.
  cairo_matrix_t head;
  cairo_matrix_init_translate(&head, p.head.x, kNeckY + p.head.y);
  cairo_matrix_rotate(&head, deg(p.tilt));
  std::array<Vec, 4> pts{{{-12, -58}, {12, -58}, {13, 28}, {-13, 28}}};
  // Corners 0 and 1 stay at the collar in body space; 2 and 3 are given in head space, so this end
  // of the neck follows the head's shift and tilt.
  for (int i = 2; i < 4; ++i) cairo_matrix_transform_point(&head, &pts[i].x, &pts[i].y);
  cairo_new_path(cr);
  cairo_move_to(cr, pts[0].x, pts[0].y);
  for (int i = 1; i < 4; ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
  cairo_close_path(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  fill(cr, pal.fur);
  // The chin's shadow on the neck, where the head's bottom edge does not cover it.
  cairo_save(cr);
  // The copied path is in body coordinates, so it must be appended and clipped before the context
  // moves into head space.
  cairo_append_path(cr, path);
  cairo_clip(cr);
  cairo_transform(cr, &head);
  ellipse(cr, 0, 36, 16, 7);
  fill(cr, pal.fur_shade, 0.8);
  cairo_restore(cr);
  cairo_path_destroy(path);
  // Only the sides carry the outline: the head and the collar close it above and below.
  cairo_new_path(cr);
  cairo_move_to(cr, pts[0].x, pts[0].y);
  cairo_line_to(cr, pts[3].x, pts[3].y);
  cairo_move_to(cr, pts[1].x, pts[1].y);
  cairo_line_to(cr, pts[2].x, pts[2].y);
  stroke(cr, pal.outline, kLine);
}

// The cape's back half, seen behind the body: it flares out under the arms and gives the silhouette
// its little-wizard shape.
void draw_cape_back(cairo_t* cr, const Pose& p, const Palette& pal) {
  // Moves only the four hem points sideways, while the upper ones stay put. A lean of 8 degrees
  // with no tail bend shifts the hem by 2 pixels.
  const double sway = p.lean * 0.25 + p.tail_bend * 0.08;
  const std::array<Vec, 8> pts{{{-16, -62}, {16, -62}, {27, -44}, {34 + sway, -13}, {26 + sway, -9},
                                 {-26 + sway, -9}, {-34 + sway, -13}, {-27, -44}}};
  smooth_closed(cr, pts.data(), 8);
  fill_outline(cr, pal.cape_shade, pal.outline, kLine);
}

void draw_cape(cairo_t* cr, const Palette& pal) {
  static const std::array<Vec, 13> pts{{{-15, -64}, {15, -64}, {24, -53}, {31, -35}, {24, -31}, {16, -34},
                                         {8, -30}, {0, -33}, {-8, -30}, {-16, -34}, {-24, -31}, {-31, -35},
                                         {-24, -53}}};
  smooth_closed(cr, pts.data(), 13);
  cairo_path_t* path = cairo_copy_path(cr);
  set_rgb(cr, pal.cape);
  cairo_fill_preserve(cr);
  cairo_save(cr);
  cairo_clip(cr);
  // Hem band and the skin's motif.
  cairo_new_path(cr);
  // Runs half a pixel below the cape's lower edge (-30.5 against -31 at x = 24), so the clip keeps
  // only the upper part of the band. Move both edges together.
  std::array<Vec, 9> hem{{{-34, -34}, {-24, -30.5}, {-16, -33.5}, {-8, -29.5}, {0, -32.5}, {8, -29.5},
                          {16, -33.5}, {24, -30.5}, {34, -34}}};
  smooth_open(cr, hem.data(), 9);
  stroke(cr, pal.trim, 4.2);
  for (int i = -2; i <= 2; ++i) {
    const double x = i * 10.5;
    // Motifs sink towards the sides with the cape's curve: y is -41 in the centre and -37.8 at x =
    // 21.
    const double y = -41 + std::abs(i) * 1.6;
    switch (pal.trinket) {
      case Trinket::Moon:
        star5(cr, x, y, 2.0);
        fill(cr, pal.pattern, 0.9);
        break;
      case Trinket::Crane:
        cairo_new_path(cr);
        cairo_move_to(cr, x - 3, y + 0.8);
        cairo_curve_to(cr, x - 1, y - 2, x + 1, y - 2, x + 3, y + 0.8);
        stroke(cr, pal.pattern, 1.1);
        break;
      case Trinket::Knot:
        cairo_new_path(cr);
        cairo_arc(cr, x, y + 1.5, 3, kPi, 2 * kPi);
        stroke(cr, pal.pattern, 1.1, 0.9);
        break;
      case Trinket::Compass:
        cairo_new_path(cr);
        cairo_move_to(cr, x - 3.5, y + 1.8);
        cairo_line_to(cr, x - 0.5, y - 2.2);
        cairo_line_to(cr, x + 1.2, y);
        cairo_line_to(cr, x + 3.5, y - 1.5);
        stroke(cr, pal.pattern, 1.1);
        break;
    }
  }
  // A fold shadow under the collar.
  ellipse(cr, 0, -62, 18, 5);
  fill(cr, pal.cape_shade, 0.7);
  cairo_restore(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  stroke(cr, pal.outline, kLine);
  cairo_path_destroy(path);
  // Clasp.
  cairo_save(cr);
  cairo_translate(cr, 0, -58);
  switch (pal.trinket) {
    case Trinket::Moon:
      cairo_new_path(cr);
      cairo_arc(cr, 0, 0, 4.2, 0, 2 * kPi);
      cairo_new_sub_path(cr);
      cairo_arc_negative(cr, 1.8, -1.2, 3.4, 2 * kPi, 0);
      // Under the even-odd rule the area inside both circles stays empty, which cuts the hollow
      // out of the moon.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      fill(cr, pal.trim);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      break;
    case Trinket::Crane:
      ellipse(cr, 0, 0, 3.8, 3.8);
      fill_outline(cr, pal.trim, pal.cape_shade, 1);
      ellipse(cr, 0, -0.5, 1.3, 1.3);
      fill(cr, hex(0xD94B4B));
      break;
    case Trinket::Knot:
      star4(cr, 0, 0, 4.6, 0.45);
      fill_outline(cr, pal.trim, pal.cape_shade, 0.9);
      break;
    case Trinket::Compass:
      star4(cr, 0, 0, 5.0, 0.3);
      fill_outline(cr, pal.trim, pal.cape_shade, 0.9);
      break;
  }
  cairo_restore(cr);
}

void draw_vial(cairo_t* cr, const Palette& pal) {
  cairo_new_path(cr);
  cairo_move_to(cr, 17, -33);
  cairo_curve_to(cr, 21, -28, 23, -24, 23, -21);
  stroke(cr, pal.cape_shade, 1.1);
  round_rect(cr, 21, -23, 4, 4, 1);
  fill_outline(cr, hex(0xC8A27A), pal.outline, 0.9);
  ellipse(cr, 23, -14, 5.2, 5.4);
  cairo_path_t* path = cairo_copy_path(cr);
  fill(cr, hex(0xF4FBFF), 0.95);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_clip(cr);
  // The liquid is a rectangle wider than the glass, and the clip rounds it off. Its top at -14.5
  // is just above the glass centre at -14, so the vial looks about half full.
  cairo_rectangle(cr, 16, -14.5, 14, 10);
  fill(cr, pal.vial);
  cairo_restore(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  stroke(cr, pal.outline, 1.1);
  cairo_path_destroy(path);
  ellipse(cr, 21.2, -16.2, 1.1, 1.6);
  fill(cr, hex(0xFFFFFF), 0.9);
}

void draw_feet(cairo_t* cr, const Pose& p, const Palette& pal) {
  for (int side : {-1, 1}) {
    const double lift = side < 0 ? p.foot_l : p.foot_r;
    const double x = side * 12.5;
    const double y = -4.5 - lift;
    ellipse(cr, x, y, 9.6, 5.8);
    fill_outline(cr, pal.fur, pal.outline, kLine);
    for (double t : {-2.6, 2.6}) {
      cairo_new_path(cr);
      cairo_move_to(cr, x + t, y + 2.2);
      cairo_line_to(cr, x + t, y + 4.4);
      stroke(cr, pal.fur_shade, 1.1);
    }
  }
}

void ear_shape(cairo_t* cr, double scale) {
  static const std::array<Vec, 6> pts{{{-14, 6}, {-11, -18}, {-1, -40}, {5, -46}, {18, -17}, {15, 8}}};
  std::array<Vec, 6> s{};
  for (int i = 0; i < 6; ++i) s[i] = {pts[i].x * scale, pts[i].y * scale};
  smooth_closed(cr, s.data(), 6);
}

void draw_ear(cairo_t* cr, const Pose& p, const Palette& pal, int side) {
  cairo_save(cr);
  cairo_translate(cr, side * 19.5 + p.turn * 3, -18);
  // Mirrors the left ear, so one shape serves both sides and a positive angle swings either ear
  // outwards.
  cairo_scale(cr, side, 1);
  cairo_rotate(cr, deg(side < 0 ? p.ear_l : p.ear_r));
  // Acts on the points before the rotation, so the ear stretches along its own axis whatever its
  // angle.
  cairo_scale(cr, 1, p.ear_len);
  ear_shape(cr, 1.0);
  cairo_path_t* path = cairo_copy_path(cr);
  set_rgb(cr, pal.fur);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_append_path(cr, path);
  cairo_clip(cr);
  radial_blot(cr, 3, -46, 14, 14, pal.tail_tip, 1.0, 0.4);
  cairo_restore(cr);
  if (!p.back) {
    cairo_save(cr);
    cairo_translate(cr, 1.5, -3.5);
    ear_shape(cr, 0.6);
    fill(cr, pal.ear_inner);
    cairo_restore(cr);
  }
  cairo_append_path(cr, path);
  stroke(cr, pal.outline, kLine);
  cairo_path_destroy(path);
  cairo_restore(cr);
}

// The points mirror each other about x = 0, so an edit on one side needs its counterpart. The
// pairs at x = 43.5 and 39 jut out as cheek fur.
void head_shape(cairo_t* cr) {
  static const std::array<Vec, 20> pts{{{0, -27}, {17, -25}, {30, -14}, {35, 1}, {36, 13}, {43.5, 20},
                                         {35, 24}, {39, 30}, {25, 32}, {12, 35.5}, {0, 36.5}, {-12, 35.5},
                                         {-25, 32}, {-39, 30}, {-35, 24}, {-43.5, 20}, {-36, 13}, {-35, 1},
                                         {-30, -14}, {-17, -25}}};
  smooth_closed(cr, pts.data(), 20);
}

// Placed in head space without the shift for turn, so it stays fixed to the head while the face
// slides.
void draw_trinket(cairo_t* cr, const Palette& pal) {
  cairo_save(cr);
  cairo_translate(cr, -24, -22);
  switch (pal.trinket) {
    case Trinket::Moon:
      star5(cr, 0, 0, 4.6, -0.2);
      fill_outline(cr, pal.trim, pal.outline, 1.0);
      break;
    case Trinket::Crane:
      // A folded paper crane's wing and a red crown dot.
      cairo_new_path(cr);
      cairo_move_to(cr, -5, 2);
      cairo_line_to(cr, 0, -4);
      cairo_line_to(cr, 5, 1);
      cairo_line_to(cr, 0, 0);
      cairo_close_path(cr);
      fill_outline(cr, pal.trim, pal.outline, 1.0);
      ellipse(cr, 0, -4, 1.4, 1.4);
      fill(cr, hex(0xD94B4B));
      break;
    case Trinket::Knot:
      ellipse(cr, 0, 0, 3.4, 3.4);
      fill_outline(cr, pal.cape, pal.outline, 1.0);
      cairo_new_path(cr);
      cairo_move_to(cr, 0, 3);
      cairo_line_to(cr, -1.5, 10);
      cairo_move_to(cr, 0, 3);
      cairo_line_to(cr, 1.5, 10);
      stroke(cr, pal.trim, 1.5);
      break;
    case Trinket::Compass:
      star4(cr, 0, 0, 5.2, 0.3);
      fill_outline(cr, pal.trim, pal.outline, 1.0);
      ellipse(cr, 0, 0, 1.2, 1.2);
      fill(cr, pal.cape);
      break;
  }
  cairo_restore(cr);
}

}  // namespace

// A point is scaled first, then leaned, then moved, so squash follows the fox's own axes and the
// body origin stays at the anchor plus pos.
cairo_matrix_t body_matrix(const Pose& p) {
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, kAnchorX + p.pos.x, kAnchorY + p.pos.y);
  cairo_matrix_rotate(&m, deg(p.lean));
  cairo_matrix_scale(&m, p.sx, p.sy);
  return m;
}

// A turn of 0.5 slides the face 3 pixels sideways in head space. draw_head uses the same factor of
// 6; if the two differ, a face placed by this matrix misses the drawn one.
cairo_matrix_t face_matrix(const Pose& p) {
  cairo_matrix_t m = head_matrix(p);
  cairo_matrix_translate(&m, p.turn * 6, 0);
  return m;
}

// The position takes in the full matrix, squash included, but the angle is just lean plus tilt: 5
// and -8 give -3.
HeadPlacement head_placement(const Pose& p) {
  cairo_matrix_t m = face_matrix(p);
  double x = 0, y = 0;
  cairo_matrix_transform_point(&m, &x, &y);
  return {x, y, p.lean + p.tilt};
}

// The context must already be in head space. The ears come first so that the head covers their
// lower ends.
void draw_head(cairo_t* cr, const Pose& p, const Palette& pal) {
  draw_ear(cr, p, pal, -1);
  draw_ear(cr, p, pal, 1);
  head_shape(cr);
  set_rgb(cr, pal.fur);
  cairo_fill_preserve(cr);
  rim_shade(cr, pal, 9, 0.55);
  stroke(cr, pal.outline, kLine);
  if (p.back) {
    // The back of the head: a soft tuft where the fur parts.
    cairo_new_path(cr);
    cairo_move_to(cr, -6, 26);
    cairo_curve_to(cr, -2, 18, 2, 18, 6, 26);
    stroke(cr, pal.fur_shade, 1.6);
  } else {
    cairo_save(cr);
    cairo_translate(cr, p.turn * 6, 0);
    // Forehead crest: the alchemist's mark.
    cairo_new_path(cr);
    cairo_move_to(cr, 0, -19);
    cairo_line_to(cr, 2.6, -14.5);
    cairo_line_to(cr, 0, -10);
    cairo_line_to(cr, -2.6, -14.5);
    cairo_close_path(cr);
    fill(cr, pal.accent, 0.9);
    draw_face(cr, p.face);
    cairo_restore(cr);
  }
  draw_trinket(cr, pal);
}

// Needs a context in stage space, because it applies the body matrix itself. ArmsOnly also draws
// the held prop and PawsOnly leaves it out; All puts the prop between arms and paws, so the paws
// close over it.
void draw_front_layer(cairo_t* cr, const Pose& p, const Palette& pal, Limbs which) {
  cairo_save(cr);
  cairo_matrix_t m = body_matrix(p);
  cairo_transform(cr, &m);
  for (int side : {-1, 1}) {
    if (which == Limbs::PawsOnly) break;
    const Vec shoulder{side * 18.0, -46};
    const Vec paw = side < 0 ? p.paw_l : p.paw_r;
    const Vec mid = lerp(shoulder, paw, 0.5) + Vec{side * 3.0, 1.5};
    for (int pass = 0; pass < 2; ++pass) {
      cairo_new_path(cr);
      cairo_move_to(cr, shoulder.x, shoulder.y);
      cairo_curve_to(cr, mid.x, mid.y, mid.x, mid.y, paw.x, paw.y);
      // The narrower fur stroke leaves (12.2 - 8.8) / 2 = 1.7 of outline on each side, the same as
      // kLine.
      if (pass == 0) stroke(cr, pal.outline, 12.2); else stroke(cr, pal.fur, 8.8);
    }
  }
  if (which != Limbs::PawsOnly) draw_held_prop(cr, p, pal);
  for (int side : {-1, 1}) {
    if (which == Limbs::ArmsOnly) break;
    const Vec paw = side < 0 ? p.paw_l : p.paw_r;
    ellipse(cr, paw.x, paw.y, 6.0, 5.5);
    fill_outline(cr, pal.fur, pal.outline, 1.5);
    cairo_new_path(cr);
    cairo_move_to(cr, paw.x - 1.6, paw.y + 2.0);
    cairo_line_to(cr, paw.x - 1.6, paw.y + 4.0);
    cairo_move_to(cr, paw.x + 1.6, paw.y + 2.0);
    cairo_line_to(cr, paw.x + 1.6, paw.y + 4.0);
    stroke(cr, pal.fur_shade, 1.0);
  }
  cairo_restore(cr);
}

void draw_fox(cairo_t* cr, const Pose& p, const Palette& pal) {
  draw_effects_behind(cr, p, pal);
  cairo_save(cr);
  cairo_matrix_t m = body_matrix(p);
  cairo_transform(cr, &m);
  if (p.back) {
    // Seen from behind: the cape covers the back, the tail swings in front of it, the arms are hidden.
    draw_body(cr, pal);
    draw_feet(cr, p, pal);
    draw_neck(cr, p, pal);
    draw_cape_back(cr, p, pal);
    draw_tail(cr, p, pal);
  } else {
    // The tail goes first so the body covers its root, and the front of the cape follows the neck
    // to cover the neck's lower end.
    draw_tail(cr, p, pal);
    draw_cape_back(cr, p, pal);
    draw_body(cr, pal);
    draw_feet(cr, p, pal);
    draw_neck(cr, p, pal);
    draw_cape(cr, pal);
    draw_vial(cr, pal);
  }
  cairo_restore(cr);

  // With arms_back, arms and held prop go under the head, and the paws follow later on top of it.
  if (p.arms_back && !p.back) draw_front_layer(cr, p, pal, Limbs::ArmsOnly);
  cairo_save(cr);
  // head_matrix already contains the body matrix, so the context must be back in stage space by
  // now.
  cairo_matrix_t hm = head_matrix(p);
  cairo_transform(cr, &hm);
  draw_head(cr, p, pal);
  cairo_restore(cr);

  if (!p.back) {
    draw_prop_behind_paws(cr, p, pal);
    // face_mask makes this same choice of limbs to find what covers the face, so change both
    // together.
    draw_front_layer(cr, p, pal, p.arms_back ? Limbs::PawsOnly : Limbs::All);
  }
  draw_effects_front(cr, p, pal);
}

}  // namespace kivo::art
