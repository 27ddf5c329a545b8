/*
 * Finds which of a window's device pixels a paint covers and lets a callback read and change a
 * block of them in place. painted_boxes() turns cairo's clip into boxes cut to the window;
 * with_painted_pixels() maps one box of the target surface as an image for as long as the callback
 * runs.
 */
#include "platform/linux/painted_pixels.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kivo::platform::linux_desktop {
namespace {

// A clip rectangle (user space) in the window's pixels.
PixelBox device_box(cairo_t* cr, double x1, double y1, double x2, double y2, int width, int height) {
  cairo_user_to_device(cr, &x1, &y1);
  cairo_user_to_device(cr, &x2, &y2);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  // Rounded outwards, so a pixel covered in part counts: at scale 2, edges 10.25 and 20.25 become
  // 20.5 and 40.5, then 20 and 41, a width of 21.
  const int left = static_cast<int>(std::floor(x1 * sx)), top = static_cast<int>(std::floor(y1 * sy));
  const int right = static_cast<int>(std::ceil(x2 * sx)), bottom = static_cast<int>(std::ceil(y2 * sy));
  return overlap(PixelBox{left, top, right - left, bottom - top}, PixelBox{0, 0, width, height});
}

}  // namespace

PixelBox overlap(const PixelBox& a, const PixelBox& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  // Boxes that only touch share nothing: x 0 with width 10 against x 10 gives right 10 and x 10.
  if (right <= x || bottom <= y) return {};
  return {x, y, right - x, bottom - y};
}

std::vector<PixelBox> painted_boxes(cairo_t* cr, int width, int height) {
  std::vector<PixelBox> boxes;
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  if (list->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < list->num_rectangles; ++i) {
      const cairo_rectangle_t& r = list->rectangles[i];
      boxes.push_back(device_box(cr, r.x, r.y, r.x + r.width, r.y + r.height, width, height));
    }
  } else {
    // Cairo cannot list every clip as rectangles; the extents then stand in, and may take in
    // pixels outside the clip.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    boxes.push_back(device_box(cr, x1, y1, x2, y2, width, height));
  }
  cairo_rectangle_list_destroy(list);
  std::erase_if(boxes, [](const PixelBox& b) { return b.width <= 0 || b.height <= 0; });
  return boxes;
}

void with_painted_pixels(cairo_t* cr, const PixelBox& box,
                         const std::function<void(unsigned char* pixels, int stride, int width, int height)>& view) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (!target || box.width <= 0 || box.height <= 0) return;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  // The device offset moves the box into the surface's own coordinates: x 10 with an offset of -4
  // is mapped from 6.
  cairo_rectangle_int_t area{box.x + static_cast<int>(std::lround(ox)), box.y + static_cast<int>(std::lround(oy)),
                             box.width, box.height};
  cairo_surface_t* image = cairo_surface_map_to_image(target, &area);
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
    cairo_surface_flush(image);
    view(cairo_image_surface_get_data(image), cairo_image_surface_get_stride(image),
         std::min(box.width, cairo_image_surface_get_width(image)),
         std::min(box.height, cairo_image_surface_get_height(image)));
    cairo_surface_mark_dirty(image);
  }
  // Unmapping writes the changes back and frees the image, so the pixel pointer must not outlive
  // view().
  cairo_surface_unmap_image(target, image);
}

}  // namespace kivo::platform::linux_desktop
