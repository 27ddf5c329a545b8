#pragma once
// Little drawn cues baked into the frames: Zzz, sweat drop, music notes, sparkles, dizzy stars ...
#include <cairo.h>

#include "palette.hpp"
#include "pose.hpp"

namespace kivo::art {

void draw_effects_behind(cairo_t* cr, const Pose& p, const Palette& pal);
void draw_effects_front(cairo_t* cr, const Pose& p, const Palette& pal);

}  // namespace kivo::art
