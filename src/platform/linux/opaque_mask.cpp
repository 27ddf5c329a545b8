#include "platform/linux/opaque_mask.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kivo::platform::linux_desktop {

void OpaqueMask::resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  opaque_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  solid_ = opaque_;
}

namespace {

// A premultiplied pixel that shows, as the same colour fully opaque.
std::uint32_t opaque_pixel(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  if (a == 255) return argb;
  auto channel = [&](int shift) {
    const std::uint32_t c = (argb >> shift) & 0xffu;
    return std::min<std::uint32_t>(255u, (c * 255u + a / 2) / a) << shift;
  };
  return 0xff000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace

bool OpaqueMask::update(std::uint8_t* pixels, int stride, int x, int y, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return false;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(width_, x + width), y1 = std::min(height_, y + height);
  bool changed = false;
  for (int wy = y0; wy < y1; ++wy) {
    std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(wy - y) * stride;
    std::uint8_t* out = opaque_.data() + static_cast<std::size_t>(wy) * static_cast<std::size_t>(width_);
    std::uint8_t* solid = solid_.data() + static_cast<std::size_t>(wy) * static_cast<std::size_t>(width_);
    for (int wx = x0; wx < x1; ++wx) {
      std::uint8_t* at = row + static_cast<std::ptrdiff_t>(wx - x) * 4;
      std::uint32_t argb;
      std::memcpy(&argb, at, sizeof argb);
      const std::uint32_t alpha = argb >> 24;
      solid[wx] = alpha >= kShapeAlphaThreshold;
      const bool shown = keep_alpha_ ? alpha > 0 : solid[wx];
      if (shown && !keep_alpha_) {
        const std::uint32_t solid = opaque_pixel(argb);
        std::memcpy(at, &solid, sizeof solid);
      }
      if (out[wx] != static_cast<std::uint8_t>(shown)) {
        out[wx] = shown;
        changed = true;
      }
    }
  }
  return changed;
}

namespace {

std::vector<ShapeRect> rectangles_of(const std::vector<std::uint8_t>& shown, int width, int height) {
  std::vector<ShapeRect> done;
  std::vector<ShapeRect> open;  // rectangles that may still grow downwards, one per run of the last row
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < height; ++y) {
    runs.clear();
    const std::uint8_t* row = shown.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      int end = x;
      while (end < width && row[end]) ++end;
      runs.emplace_back(x, end - x);
      x = end;
    }
    const bool same = runs.size() == open.size() &&
                      std::equal(runs.begin(), runs.end(), open.begin(), [](const auto& run, const ShapeRect& r) {
                        return run.first == r.x && run.second == r.width;
                      });
    if (same) {
      for (auto& r : open) ++r.height;
      continue;
    }
    done.insert(done.end(), open.begin(), open.end());
    open.clear();
    for (const auto& [x, w] : runs) open.push_back(ShapeRect{x, y, w, 1});
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

}  // namespace

std::vector<ShapeRect> OpaqueMask::rectangles() const { return rectangles_of(opaque_, width_, height_); }

std::vector<ShapeRect> OpaqueMask::solid_rectangles() const { return rectangles_of(solid_, width_, height_); }

}  // namespace kivo::platform::linux_desktop
