#pragma once
// The pixels a GTK paint has just put in its own buffer, read in a window's "draw" handler run
// after the widgets have painted: only the paint's clip holds this paint's pixels.
#include <functional>
#include <vector>

#include "platform/linux/pixel_box.hpp"

typedef struct _cairo cairo_t;

namespace kivo::platform::linux_desktop {

// The parts of a width x height window that the paint in cr covers.
std::vector<PixelBox> painted_boxes(cairo_t* cr, int width, int height);

// The part of a box both blocks share (empty when they do not meet).
PixelBox overlap(const PixelBox& a, const PixelBox& b);

// Hands view() the box's pixels in the paint's own buffer: premultiplied 32-bit ARGB words,
// stride in bytes, the block's width and height. Pixels view() changes are written back.
void with_painted_pixels(cairo_t* cr, const PixelBox& box,
                         const std::function<void(unsigned char* pixels, int stride, int width, int height)>& view);

}  // namespace kivo::platform::linux_desktop
