#include "../core/face.hpp"
#include "../core/frame.hpp"
#include "../core/image_io.hpp"
#include "outputs.hpp"

namespace kivo::art {

// 624 x 966: the six mood tiles sit side by side in the top row; the rest of the sheet is left clear.
constexpr int kAtlasW = 624;
constexpr int kAtlasH = 966;

void write_face_atlas(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kAtlasW, kAtlasH);
  cairo_t* cr = cairo_create(s);
  for (size_t m = 0; m < kMoods.size(); ++m) {
    cairo_save(cr);
    cairo_rectangle(cr, m * kTilePxW, 0, kTilePxW, kTilePxH);
    cairo_clip(cr);
    cairo_translate(cr, m * kTilePxW, 0);
    cairo_scale(cr, kTilePxW / kTileW, kTilePxH / kTileH);
    cairo_translate(cr, -kTileLeft, -kTileTop);
    draw_face_cover(cr);
    draw_face(cr, mood_face(kMoods[m]));
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  Argb argb(static_cast<size_t>(kAtlasW) * kAtlasH);
  copy_argb(s, argb, kAtlasW, 0);
  cairo_surface_destroy(s);
  write_file(path, encode_webp_lossless(argb, kAtlasW, kAtlasH));
}

}  // namespace kivo::art
