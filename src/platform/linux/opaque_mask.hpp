#pragma once
// Which pixels of a transparent window show something, kept up to date from what it paints, as
// the rectangles of an X bounding shape. The shape stays on under a compositor too: when the
// compositor goes, the X server shows the window by itself at once, and only a shape keeps its
// transparent pixels from showing black until the program has caught up.
#include <cstdint>
#include <vector>

#include "platform/linux/pixel_box.hpp"

namespace kivo::platform::linux_desktop {

// One rectangle of a shape.
using ShapeRect = PixelBox;

// A shape is all or nothing per pixel: a pixel shows from a quarter opaque on, so that thin
// anti-aliased outlines stay.
inline constexpr std::uint8_t kShapeAlphaThreshold = 64;

class OpaqueMask {
 public:
  // A new size forgets everything: nothing is opaque until painted.
  void resize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }

  // Under a compositor every pixel that is not wholly transparent shows, in its own alpha, so that
  // soft edges and shadows look as painted; without one (the default) pixels from a quarter
  // opaque on show, made opaque. The next paint read decides anew for each pixel it covers.
  void set_keep_alpha(bool keep);

  // Takes the alpha of a painted block of premultiplied 32-bit ARGB pixels (native-endian words,
  // as cairo keeps them; stride in bytes) whose top-left pixel lies at (x, y) of the window and,
  // unless alpha is kept, makes the pixels that show fully opaque in their own colour: without a
  // compositor the X server lays a window's partly transparent pixels over whatever its screen last
  // held there. Parts outside the window are ignored. True when the shown pixels or the pixels
  // from a quarter opaque on changed. A whole row painted as the last time it was read takes that
  // reading's answer: a key typed into the panel repaints the window, but changes a line of it.
  bool update(std::uint8_t* pixels, int stride, int x, int y, int width, int height);

  // The pixels that show as rectangles: the runs of each row, with equal runs of adjacent rows
  // joined into one taller rectangle.
  std::vector<ShapeRect> rectangles() const;
  // The pixels from a quarter opaque on, whether alpha is kept or not: the cut for a moment when
  // the X server shows the window by itself again.
  std::vector<ShapeRect> solid_rectangles() const;

 private:
  int width_ = 0;
  int height_ = 0;
  bool keep_alpha_ = false;
  std::vector<std::uint8_t> opaque_;
  std::vector<std::uint8_t> solid_;
  // Whole rows as last painted and as they were rewritten (kept only while pixels are rewritten);
  // row_known_ says which hold a reading.
  std::vector<std::uint32_t> last_painted_;
  std::vector<std::uint32_t> last_shown_;
  std::vector<std::uint8_t> row_known_;
};

}  // namespace kivo::platform::linux_desktop
