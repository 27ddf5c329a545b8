#pragma once
// Drawing the fox from a Pose. All coordinates are logical stage pixels (180 x 220); callers scale the
// context for the 2x sheets.
#include <cairo.h>

#include "palette.hpp"
#include "pose.hpp"

namespace kivo::art {

struct HeadPlacement {
  double x = 0, y = 0;  // the face's anchor point on the stage
  double angle = 0;     // degrees, clockwise
};

cairo_matrix_t body_matrix(const Pose& p);
// Head space with its origin at the face anchor (the face follows `turn`).
cairo_matrix_t face_matrix(const Pose& p);
HeadPlacement head_placement(const Pose& p);

void draw_fox(cairo_t* cr, const Pose& p, const Palette& pal);
// The parts drawn over the face (arms, paws, held things); the face masks are made from exactly these.
enum class Limbs { All, ArmsOnly, PawsOnly };
void draw_front_layer(cairo_t* cr, const Pose& p, const Palette& pal, Limbs which = Limbs::All);
// Only the head with its ears and face, in head space; used by the icons.
void draw_head(cairo_t* cr, const Pose& p, const Palette& pal);

}  // namespace kivo::art
