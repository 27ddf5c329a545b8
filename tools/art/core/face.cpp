/*
 * Draws the fox's face from a `FaceSpec`, in coordinates centred on the middle of the face. Blush
 * goes down first, then eyes, brows, nose and mouth, so later parts lie over earlier ones. Specs
 * can come from a mood preset or from blending two others. The cover function paints fur over the
 * same places, which clears them for another face to be drawn on top.
 */
#include "face.hpp"

#include "draw_util.hpp"
#include "palette.hpp"

namespace kivo::art {

// Eye and mouth shapes cannot be blended, so they switch at the halfway point: t = 0.49 still
// shows `a`, and t = 0.5 shows `b`. The numeric fields are then overwritten with smooth values.
FaceSpec face_mix(const FaceSpec& a, const FaceSpec& b, double t) {
  FaceSpec f = t < 0.5 ? a : b;
  f.open = lerp(a.open, b.open, t);
  f.look = lerp(a.look, b.look, t);
  f.mouth_open = lerp(a.mouth_open, b.mouth_open, t);
  f.blush = lerp(a.blush, b.blush, t);
  f.brow = lerp(a.brow, b.brow, t);
  return f;
}

namespace {

void eye_open(cairo_t* cr, double cx, double cy, double open, Vec look, double scale) {
  const auto& ink = face_ink();
  const double rx = 4.4 * scale;
  // The floor of 0.12 leaves a thin sliver about 0.67 high from its centre at normal scale when
  // the eye is shut, and keeps the vertical scale in `ellipse` above zero.
  const double ry = 5.6 * scale * std::max(open, 0.12);
  cairo_save(cr);
  // A closing eye also sinks, by 1.1 at half open and 2.2 when shut, so it seems to close from the
  // top. The gaze moves the whole eye, highlights included.
  cairo_translate(cr, cx + look.x * 1.3, cy + look.y * 1.1 + (1 - open) * 2.2);
  ellipse(cr, 0, 0, rx, ry);
  fill(cr, ink.eye);
  if (open > 0.35) {
    // Two catchlights make the eyes read as glossy at small sizes.
    ellipse(cr, 1.5 * scale, -2.0 * scale * open, 1.55 * scale, 1.75 * scale * open);
    fill(cr, ink.eye_shine);
    ellipse(cr, -1.6 * scale, 2.4 * scale * open, 0.8 * scale, 0.8 * scale * open);
    fill(cr, ink.eye_shine, 0.8);
  }
  cairo_restore(cr);
}

void eye_arc(cairo_t* cr, double cx, double cy, bool up) {
  const auto& ink = face_ink();
  cairo_new_path(cr);
  if (up) {  // ^ shaped: a happy squint
    cairo_move_to(cr, cx - 4.6, cy + 2.2);
    cairo_curve_to(cr, cx - 2.5, cy - 3.2, cx + 2.5, cy - 3.2, cx + 4.6, cy + 2.2);
  } else {  // a lowered lid: asleep or content
    cairo_move_to(cr, cx - 4.6, cy + 0.5);
    cairo_curve_to(cr, cx - 2.5, cy + 4.2, cx + 2.5, cy + 4.2, cx + 4.6, cy + 0.5);
  }
  stroke(cr, ink.eye, 1.9);
}

// `side` is -1 or 1 and mirrors the shape, so the tips of the two eyes point in opposite
// directions.
void eye_squeeze(cairo_t* cr, double cx, double cy, double side) {
  const auto& ink = face_ink();
  cairo_new_path(cr);
  cairo_move_to(cr, cx - 4.2 * side, cy - 3.2);
  cairo_line_to(cr, cx + 3.6 * side, cy + 0.2);
  cairo_line_to(cr, cx - 4.2 * side, cy + 3.4);
  stroke(cr, ink.eye, 1.9);
}

void eye_spiral(cairo_t* cr, double cx, double cy, double phase) {
  const auto& ink = face_ink();
  cairo_new_path(cr);
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0;
    // The line makes 2.1 turns while its radius grows from 0.4 to 5. `phase` only rotates it, so
    // changing it from frame to frame spins the eye.
    const double a = phase + t * 4.2 * kPi;
    const double r = 0.4 + t * 4.6;
    const double x = cx + std::cos(a) * r;
    const double y = cy + std::sin(a) * r;
    if (i == 0) cairo_move_to(cr, x, y); else cairo_line_to(cr, x, y);
  }
  stroke(cr, ink.eye, 1.4);
}

void draw_brows(cairo_t* cr, double brow) {
  if (std::abs(brow) < 0.05) return;
  const auto& ink = face_ink();
  for (int side : {-1, 1}) {
    const double x = side * kEyeX;
    // The sign picks the mood: positive raises the inner ends in a worried look, negative lowers
    // them in a frown. For -0.8 the inner end drops by 1.44 and the outer end rises by about 0.58.
    const double inner = brow > 0 ? -3.0 * brow : 1.8 * -brow;
    cairo_new_path(cr);
    cairo_move_to(cr, x - side * 4.5, kEyeY - 8.6 + inner);
    cairo_line_to(cr, x + side * 3.5, kEyeY - 8.6 - inner * 0.4);
    // Opacity follows the strength and is full from about 0.67 on, so weak brows fade in instead
    // of popping up.
    stroke(cr, ink.eye, 1.3, std::min(1.0, std::abs(brow) * 1.5));
  }
}

void draw_mouth(cairo_t* cr, const FaceSpec& f) {
  const auto& ink = face_ink();
  const double y = 18.2;
  // Nose: a rounded triangle, the fox's anchor point on the face.
  cairo_new_path(cr);
  cairo_move_to(cr, -2.6, 14.6);
  cairo_curve_to(cr, -1.2, 14.0, 1.2, 14.0, 2.6, 14.6);
  cairo_curve_to(cr, 2.2, 16.4, 0.8, 17.0, 0, 17.2);
  cairo_curve_to(cr, -0.8, 17.0, -2.2, 16.4, -2.6, 14.6);
  fill(cr, ink.nose);
  cairo_new_path(cr);
  switch (f.mouth) {
    case Mouth::Smile:
      cairo_move_to(cr, -4.2, y);
      cairo_curve_to(cr, -3.0, y + 2.4, -0.8, y + 2.4, 0, y);
      cairo_curve_to(cr, 0.8, y + 2.4, 3.0, y + 2.4, 4.2, y);
      stroke(cr, ink.mouth, 1.25);
      break;
    case Mouth::Flat:
      cairo_move_to(cr, -2.8, y + 1.0);
      cairo_line_to(cr, 2.8, y + 1.0);
      stroke(cr, ink.mouth, 1.25);
      break;
    case Mouth::Wavy:
      cairo_move_to(cr, -4.4, y + 1.4);
      cairo_curve_to(cr, -3.0, y - 0.2, -1.6, y - 0.2, -0.6, y + 1.2);
      cairo_curve_to(cr, 0.6, y + 2.6, 2.0, y + 2.6, 4.4, y + 0.6);
      stroke(cr, ink.mouth, 1.2);
      break;
    case Mouth::Small:
    case Mouth::Open:
    case Mouth::Grin:
    case Mouth::Tongue: {
      // Four mouths share one open shape and differ in width and depth. A grin with `mouth_open`
      // at 0.6 is 4.4 wide to each side with h = 3.76, and `h` also places the tongue.
      const double w = f.mouth == Mouth::Small ? 1.8 : (f.mouth == Mouth::Grin ? 4.4 : 3.0);
      const double h = (f.mouth == Mouth::Small ? 1.5 : 2.2) + 2.6 * f.mouth_open;
      cairo_move_to(cr, -w, y + 0.2);
      if (f.mouth == Mouth::Grin) {
        cairo_curve_to(cr, -w, y + h * 1.4, w, y + h * 1.4, w, y + 0.2);
        // Closing here gives the grin a straight upper edge; the other shapes get a slightly
        // arched one from the second curve.
        cairo_close_path(cr);
      } else {
        cairo_curve_to(cr, -w, y + h * 1.3, w, y + h * 1.3, w, y + 0.2);
        cairo_curve_to(cr, w, y - 0.6, -w, y - 0.6, -w, y + 0.2);
      }
      fill(cr, hex(0x7A3345));
      if (f.mouth != Mouth::Small) {
        ellipse(cr, 0, y + h * 0.78, w * 0.55, h * 0.32);
        fill(cr, hex(0xFF8FA3));
      }
      if (f.mouth == Mouth::Tongue) {
        ellipse(cr, 1.2, y + h * 0.95 + 1.0, 1.9, 2.0);
        fill(cr, hex(0xFF7D96));
      }
      break;
    }
  }
}

}  // namespace

// Each eye is chosen separately for its side, which is what lets a wink treat the two differently.
void draw_face(cairo_t* cr, const FaceSpec& f) {
  const auto& ink = face_ink();
  if (f.blush > 0.01) {
    for (int side : {-1, 1}) {
      radial_blot(cr, side * 19.6, 17.0, 6.2, 4.0, ink.blush, 0.75 * f.blush);
    }
  }
  for (int side : {-1, 1}) {
    const double x = side * kEyeX;
    switch (f.eyes) {
      case Eyes::Open: eye_open(cr, x, kEyeY, f.open, f.look, 1.0); break;
      // Wide passes a fixed opening of 1 and Focus a fixed 0.78, so `f.open` has no effect on
      // either, and a blink set through it will not show.
      case Eyes::Wide: eye_open(cr, x, kEyeY - 0.6, 1.0, f.look, 1.18); break;
      case Eyes::Focus:
        eye_open(cr, x, kEyeY, 0.78, f.look, 1.0);
        break;
      case Eyes::Happy: eye_arc(cr, x, kEyeY, true); break;
      case Eyes::Closed: eye_arc(cr, x, kEyeY, false); break;
      case Eyes::Squeeze: eye_squeeze(cr, x, kEyeY, side); break;
      // Spiral eyes have no gaze, so `look.x` serves as the rotation instead: 1 is half a turn.
      // Multiplying by `side` makes the eyes spin in opposite directions.
      case Eyes::Spiral: eye_spiral(cr, x, kEyeY, side * f.look.x * kPi); break;
      case Eyes::Wink:
        if (side < 0) eye_open(cr, x, kEyeY, f.open, f.look, 1.0); else eye_arc(cr, x, kEyeY, true);
        break;
    }
  }
  draw_brows(cr, f.brow);
  draw_mouth(cr, f);
}

void draw_face_cover(cairo_t* cr) {
  const Rgb fur = face_fur();
  // Opaque in the middle of each blot, fading out before the tile edge, so nothing of the tile's
  // rectangle shows against the head's shaded rim.
  for (int side : {-1, 1}) {
    // The solid part has to be larger than the biggest eye. It reaches 9.5 * 0.72 = 6.84 sideways,
    // against about 5.2 for a wide eye before the gaze moves it. Check this again if the eyes grow
    // or move further.
    radial_blot(cr, side * kEyeX, kEyeY - 1.5, 9.5, 11.5, fur, 1.0, 0.72);
    // Shares its centre with the blush in `draw_face` and has larger radii, so the two must be
    // moved together.
    radial_blot(cr, side * 19.6, 17.0, 7.2, 5.4, fur, 1.0, 0.7);
  }
  radial_blot(cr, 0, 19.5, 9.0, 7.6, fur, 1.0, 0.72);
}

// Each mood sets only the fields that matter to it and the others keep their defaults. A value
// that matches no mood returns the default face.
FaceSpec mood_face(Mood mood) {
  FaceSpec f;
  switch (mood) {
    case Mood::Calm: f.eyes = Eyes::Open; f.open = 0.82; f.mouth = Mouth::Smile; f.blush = 0.5; break;
    case Mood::Curious:
      f.eyes = Eyes::Wide; f.look = {0.3, -0.6}; f.mouth = Mouth::Small; f.mouth_open = 0.5; f.blush = 0.35;
      break;
    case Mood::Playful: f.eyes = Eyes::Wink; f.open = 1; f.mouth = Mouth::Tongue; f.mouth_open = 0.4; f.blush = 0.7; break;
    case Mood::Focused: f.eyes = Eyes::Focus; f.mouth = Mouth::Flat; f.brow = -0.8; f.blush = 0.25; break;
    case Mood::Caring: f.eyes = Eyes::Happy; f.mouth = Mouth::Smile; f.blush = 1.0; break;
    case Mood::Sleepy: f.eyes = Eyes::Closed; f.mouth = Mouth::Small; f.mouth_open = 0.1; f.blush = 0.45; break;
  }
  return f;
}

}  // namespace kivo::art
