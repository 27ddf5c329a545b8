/*
 * Judges from a window's own pixels whether a card is drawn in its place. A question through shows
 * stores the card and asks for a paint; the draw handler then passes paints to read, which records
 * alpha along one column and one row through the card's middle, and a later question compares the
 * opaque stretch with the expected edges. Both lines belong to one card and one window size, and a
 * change of either resets them. With no card stored, paints are not read back.
 */
#include "platform/linux/drawn_card.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kivo::platform::linux_desktop {
namespace {

// The card's background is all but opaque, its shadow faint.
constexpr int kCardAlpha = 128;

// The allocation is in logical units, the pixels are not: 400 wide at scale 2 is read as 800.
// Returning FALSE lets other draw handlers run.
gboolean after_draw(GtkWidget* window, cairo_t* cr, gpointer data) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(window));
  static_cast<DrawnCard*>(data)->read(cr, gtk_widget_get_allocated_width(window) * scale,
                                      gtk_widget_get_allocated_height(window) * scale);
  return FALSE;
}

// Updates just the stretch of the line that this paint touched, so several partial paints can
// together complete it.
void read_alpha(cairo_t* cr, const PixelBox& painted, const PixelBox& line, std::vector<int>& into, bool down) {
  const PixelBox part = overlap(painted, line);
  with_painted_pixels(cr, part, [&](unsigned char* pixels, int stride, int width, int height) {
    const int count = down ? height : width;
    for (int i = 0; i < count; ++i) {
      // The top byte of the 32-bit pixel is its alpha: 0x80102030 gives 128, which just counts as
      // card.
      std::uint32_t word = 0;
      std::memcpy(&word, pixels + (down ? i * stride : i * 4), sizeof word);
      into[(down ? part.y : part.x) + i] = static_cast<int>(word >> 24);
    }
  });
}

}  // namespace

// Looks at the outermost opaque pixels, not at gaps between them. With from 10, to 89 and
// tolerance 3, a stretch from 12 to 90 passes and one from 12 to 60 fails. One unknown pixel, or
// an empty line, is a no.
bool line_shows_span(const std::vector<int>& alpha, int from, int to, int tolerance) {
  int first = -1, last = -1;
  for (int i = 0; i < static_cast<int>(alpha.size()); ++i) {
    if (alpha[i] < 0) return false;
    if (alpha[i] < kCardAlpha) continue;
    if (first < 0) first = i;
    last = i;
  }
  return first >= 0 && std::abs(first - from) <= tolerance && std::abs(last - to) <= tolerance;
}

DrawnCard::DrawnCard(GtkWidget* window) : window_(window) {
  handler_ = g_signal_connect_after(window, "draw", G_CALLBACK(after_draw), this);
}

DrawnCard::~DrawnCard() {
  // The handler holds a bare pointer to this object, so it must go first; the window must still
  // exist here.
  if (handler_) g_signal_handler_disconnect(window_, handler_);
}

// The value -1 keeps "not painted yet" apart from 0, which is a transparent pixel.
void DrawnCard::forget(int width, int height) {
  width_ = width;
  height_ = height;
  column_.assign(static_cast<std::size_t>(std::max(0, height)), -1);
  row_.assign(static_cast<std::size_t>(std::max(0, width)), -1);
}

bool DrawnCard::shows(const PixelBox& card) {
  if (card_ != card) {
    card_ = card;
    forget(width_, height_);
    gtk_widget_queue_draw(window_);
    return false;
  }
  const int scale = std::max(1, gtk_widget_get_scale_factor(window_));
  // Three logical pixels, so 6 real ones at scale 2.
  const int tolerance = 3 * scale;
  // A card taller than the window's largest size runs on past its bottom edge.
  const bool whole =
      line_shows_span(column_, std::max(card.y, 0), std::min(card.y + card.height, height_) - 1, tolerance) &&
      line_shows_span(row_, std::max(card.x, 0), std::min(card.x + card.width, width_) - 1, tolerance);
  if (whole) {
    // With the card dropped, the next question counts as a new one and cannot be answered from old
    // pixels.
    card_.reset();
    return true;
  }
  // Paints that missed the lines (or none yet at this size) leave them unknown: ask for a whole
  // one. Otherwise the view's next frame paints again by itself.
  const auto unknown = [](const std::vector<int>& line) { return line.empty() || std::ranges::count(line, -1) > 0; };
  if (unknown(column_) || unknown(row_)) gtk_widget_queue_draw(window_);
  return false;
}

void DrawnCard::read(void* cairo, int width, int height) {
  if (!card_) return;
  // Alpha recorded at another size would sit at the wrong offsets.
  if (width != width_ || height != height_) forget(width, height);
  auto* cr = static_cast<cairo_t*>(cairo);
  // The clamp keeps the sampled column inside the window when the card's middle lies beyond its
  // edge.
  const int middle_x = std::clamp(card_->x + card_->width / 2, 0, std::max(0, width - 1));
  const int middle_y = std::clamp(card_->y + card_->height / 2, 0, std::max(0, height - 1));
  for (const PixelBox& painted : painted_boxes(cr, width, height)) {
    read_alpha(cr, painted, PixelBox{middle_x, 0, 1, height}, column_, true);
    read_alpha(cr, painted, PixelBox{0, middle_y, width, 1}, row_, false);
  }
}

}  // namespace kivo::platform::linux_desktop
