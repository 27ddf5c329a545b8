/*
 * Draws two overview pictures for checking the art by eye. The contact sheet stacks one block per
 * skin, each a heading over a grid with the first frame of every clip; the strip shows each skin's
 * idle loop frame by frame. Both go through draw_cell, which paints a backdrop and then the frame
 * on top, so the picture sizes must be worked out from the same cell sizes that place the cells.
 */
#include <string>

#include "../clips/catalogue.hpp"
#include "../core/draw_util.hpp"
#include "../core/frame.hpp"
#include "../core/image_io.hpp"
#include "outputs.hpp"

namespace kivo::art {

namespace {

constexpr int kCols = 10;
constexpr double kLabel = 16;

// A desktop-like backdrop, and the window rim for frames that perch on one.
void cell_backdrop(cairo_t* cr, double x, double y, double w, double h, bool ledge, double scale) {
  cairo_pattern_t* g = cairo_pattern_create_linear(x, y, x, y + h);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.80, 0.86, 0.93);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.62, 0.70, 0.82);
  cairo_rectangle(cr, x, y, w, h);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  if (ledge) {
    // The rim has to sit where the poses expect it: at scale 0.75 it starts 133.5 below the cell's
    // top and leaves 31.5 of the 165 for the window.
    cairo_rectangle(cr, x, y + kLedgeY * scale, w, h - kLedgeY * scale);
    fill(cr, hex(0xF1F5F9));
    cairo_rectangle(cr, x, y + kLedgeY * scale, w, 3 * scale);
    fill(cr, hex(0x94A3B8));
  }
}

void label(cairo_t* cr, double x, double y, const std::string& text, double size) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  // Cairo places text by its baseline, so y is where the letters stand, not their top.
  cairo_move_to(cr, x, y);
  set_rgb(cr, hex(0x1E293B));
  cairo_show_text(cr, text.c_str());
}

void draw_cell(cairo_t* cr, double x, double y, double scale, const Pose& pose, const Palette& pal) {
  cell_backdrop(cr, x, y, 180 * scale, 220 * scale, pose.ledge, scale);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // A frame is drawn at two pixels per stage unit, hence the half: at scale 0.75, 360 by 440 frame
  // pixels shrink to a cell of 135 by 165.
  cairo_scale(cr, scale / 2, scale / 2);
  render_frame(cr, 0, 0, pose, pal);
  cairo_restore(cr);
}

void save(cairo_surface_t* s, const std::string& path) { write_file(path, encode_png(s)); }

}  // namespace

void write_preview(const std::string& dir) {
  const auto& clips = catalogue();
  // Rounds up so that a partly filled last row still gets its space: 23 clips need 3 rows.
  const int rows = static_cast<int>((clips.size() + kCols - 1) / kCols);
  const double scale = 0.75;
  const double cw = 180 * scale, ch = 220 * scale + kLabel;
  // The extra 30 is the heading above the grid; the same 30 is added to y below.
  const double block = rows * ch + 30;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kCols * cw),
                                                  static_cast<int>(block * skins().size()));
  cairo_t* cr = cairo_create(s);
  // A new RGB24 surface is black, which would hide the dark labels between the cells.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (size_t k = 0; k < skins().size(); ++k) {
    const Palette& pal = skins()[k];
    const double top = k * block;
    label(cr, 8, top + 21, std::string("skin: ") + std::string(pal.id), 16);
    for (size_t c = 0; c < clips.size(); ++c) {
      const double x = (c % kCols) * cw;
      // The division is meant to drop the remainder: clip 13 lands in column 3 of row 1.
      const double y = top + 30 + (c / kCols) * ch;
      draw_cell(cr, x, y, scale, clip_pose(clips[c].name, 0), pal);
      label(cr, x + 3, y + 220 * scale + 12, std::string(clips[c].name), 10);
    }
  }
  cairo_destroy(cr);
  save(s, dir + "/contact_sheet.png");
  cairo_surface_destroy(s);

  // The idle loop of every skin, frame by frame.
  const ClipInfo* idle = find_clip("idle_loop");
  const int per_row = 12;
  const double iw = 180 * 0.75, ih = 220 * 0.75;
  const int strip_rows = (idle->frames + per_row - 1) / per_row;
  cairo_surface_t* strip = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(per_row * iw),
      static_cast<int>(skins().size() * strip_rows * ih));
  cr = cairo_create(strip);
  for (size_t k = 0; k < skins().size(); ++k) {
    for (int i = 0; i < idle->frames; ++i) {
      const double x = (i % per_row) * iw;
      // Each skin starts on a fresh row: with two rows per skin, frame 14 of the second skin falls
      // in row 3, column 2.
      const double y = (k * strip_rows + i / per_row) * ih;
      draw_cell(cr, x, y, 0.75, clip_pose("idle_loop", i), skins()[k]);
    }
  }
  cairo_destroy(cr);
  save(strip, dir + "/idle_strip.png");
  cairo_surface_destroy(strip);
}

}  // namespace kivo::art
