/*
 * Renders one stage frame of the fox and derives the data that goes with it. render_frame draws
 * into a clipped cell of a sheet, head_row reports where the face sits, and face_mask redraws just
 * the limbs in front of the face onto a small tile and turns their coverage into rectangles. The
 * results agree only when they come from the same Pose.
 */
#include "frame.hpp"

#include <algorithm>
#include <cmath>

#include "face.hpp"
#include "fox.hpp"

namespace kivo::art {

namespace {
double round1(double v) { return std::round(v * 10.0) / 10.0; }
}  // namespace

void render_frame(cairo_t* cr, double x, double y, const Pose& p, const Palette& pal) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // Clipped before scaling, in sheet pixels, so the drawing cannot spill into a neighbouring
  // frame.
  cairo_rectangle(cr, 0, 0, kFrameW, kFrameH);
  cairo_clip(cr);
  cairo_scale(cr, kFrameW / 180.0, kFrameH / 220.0);
  if (p.ledge && !p.above_rim) {
    // Behind the rim: nothing below it shows.
    cairo_rectangle(cr, 0, 0, 180, kLedgeY);
    cairo_clip(cr);
  }
  draw_fox(cr, p, pal);
  cairo_restore(cr);
}

HeadRow head_row(const Pose& p) {
  const HeadPlacement h = head_placement(p);
  HeadRow row{round1(h.x), round1(h.y), round1(h.angle), std::nullopt};
  if (p.ledge) {
    row.clip_line = kLedgeY;
  } else if (p.back) {
    // Facing away: a line above the face tile hides the face entirely.
    row.clip_line = round1(h.y - 8);
  }
  return row;
}

std::vector<MaskRect> face_mask(const Pose& p, const Palette& pal) {
  if (p.back) return {};  // no face to cover
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kTilePxW, kTilePxH);
  cairo_t* cr = cairo_create(s);
  // Tile pixels -> face space -> stage.
  cairo_scale(cr, kTilePxW / kTileW, kTilePxH / kTileH);
  // Puts the face origin on tile pixel (52, 8), from (0 + 26) * 2 and (0 + 4) * 2.
  cairo_translate(cr, -kTileLeft, -kTileTop);
  cairo_matrix_t m = face_matrix(p);
  cairo_matrix_invert(&m);
  cairo_transform(cr, &m);
  draw_front_layer(cr, p, pal, p.arms_back ? Limbs::PawsOnly : Limbs::All);
  cairo_destroy(cr);
  cairo_surface_flush(s);

  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const int cols = (kTilePxW + kMaskCell - 1) / kMaskCell;
  const int rows = (kTilePxH + kMaskCell - 1) / kMaskCell;
  std::vector<std::vector<bool>> covered(rows, std::vector<bool>(cols, false));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      int sum = 0, count = 0;
      for (int y = r * kMaskCell; y < std::min(kTilePxH, (r + 1) * kMaskCell); ++y) {
        for (int x = c * kMaskCell; x < std::min(kTilePxW, (c + 1) * kMaskCell); ++x) {
          sum += data[y * stride + x];
          ++count;
        }
      }
      // Covered means more than 40 percent average alpha: 7 opaque pixels of 16 pass, 6 do not.
      // The bottom cells are only 2 pixels high, so count is 8 there.
      covered[r][c] = sum > count * 255 * 0.4;
    }
  }
  cairo_surface_destroy(s);

  // Runs per row, then runs with the same span in consecutive rows merge into one rectangle.
  std::vector<MaskRect> out;
  std::vector<MaskRect> open;
  // The extra pass at r == rows finds no runs, which closes the rectangles still open.
  for (int r = 0; r <= rows; ++r) {
    std::vector<MaskRect> runs;
    if (r < rows) {
      for (int c = 0; c < cols;) {
        if (!covered[r][c]) { ++c; continue; }
        int e = c;
        while (e < cols && covered[r][e]) ++e;
        runs.push_back({c, r, e - c, 1});
        c = e;
      }
    }
    std::vector<MaskRect> next;
    for (auto& o : open) {
      bool extended = false;
      for (auto& run : runs) {
        if (run.w > 0 && run.x == o.x && run.w == o.w) {
          next.push_back({o.x, o.y, o.w, o.h + 1});
          // Zero width marks the run as used, so the loop below does not open it again.
          run.w = 0;
          extended = true;
          break;
        }
      }
      if (!extended) out.push_back(o);
    }
    for (const auto& run : runs) {
      if (run.w > 0) next.push_back(run);
    }
    open = std::move(next);
  }
  for (auto& m2 : out) {
    m2.x *= kMaskCell;
    m2.y *= kMaskCell;
    m2.w = std::min(m2.w * kMaskCell, kTilePxW - m2.x);
    // y is already in pixels here: a cell in the last row starts at 60 and is cut to a height of
    // 2.
    m2.h = std::min(m2.h * kMaskCell, kTilePxH - m2.y);
  }
  std::sort(out.begin(), out.end(), [](const MaskRect& a, const MaskRect& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return out;
}

}  // namespace kivo::art
