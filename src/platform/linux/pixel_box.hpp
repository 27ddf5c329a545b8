#pragma once
// A block of a window's pixels (device pixels, from its top left).

namespace kivo::platform::linux_desktop {

struct PixelBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelBox&) const = default;
};

}  // namespace kivo::platform::linux_desktop
