#pragma once
// Things the fox holds or works on: the star notebook, the typing tablet, the wand, the cocoa mug ...
#include <cairo.h>

#include "palette.hpp"
#include "pose.hpp"

namespace kivo::art {

// Drawn in body space between the arms and the paws, so the paws grip it.
void draw_held_prop(cairo_t* cr, const Pose& p, const Palette& pal);
// Drawn on the stage before the arms: what the paws rest on (ledge notebook, tablet, open book).
void draw_prop_behind_paws(cairo_t* cr, const Pose& p, const Palette& pal);

}  // namespace kivo::art
