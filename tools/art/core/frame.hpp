#pragma once
// One stage frame of the fox, and the data that travels with it: the head row and the face mask.
#include <cairo.h>

#include <optional>
#include <vector>

#include "palette.hpp"
#include "pose.hpp"

namespace kivo::art {

constexpr int kFrameW = 360;  // sheet pixels: twice the 180 x 220 stage
constexpr int kFrameH = 440;
constexpr int kTilePxW = 104;  // face atlas tile in atlas pixels
constexpr int kTilePxH = 62;
constexpr int kMaskCell = 4;   // face masks are cut in 4 x 4 pixel cells of the tile

// Draws the frame with its top-left corner at (x, y) of the context, at sheet scale.
void render_frame(cairo_t* cr, double x, double y, const Pose& p, const Palette& pal);

struct HeadRow {
  double x = 0, y = 0, angle = 0;
  std::optional<double> clip_line;
};
HeadRow head_row(const Pose& p);

// Rectangles of the face tile (atlas pixels, relative to the tile) that the paws and held things cover.
struct MaskRect {
  int x = 0, y = 0, w = 0, h = 0;
};
std::vector<MaskRect> face_mask(const Pose& p, const Palette& pal);

}  // namespace kivo::art
