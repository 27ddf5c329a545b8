#include "platform/linux/opaque_mask.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace kivo::platform::linux_desktop {

void OpaqueMask::resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  opaque_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  solid_ = opaque_;
  // Taken at the first whole-row reading, so that a window that never paints holds none of it.
  last_painted_.clear();
  last_shown_.clear();
  row_known_.assign(static_cast<std::size_t>(height_), 0);
}

void OpaqueMask::set_keep_alpha(bool keep) {
  if (keep == keep_alpha_) return;
  keep_alpha_ = keep;
  // The same paint reads differently now.
  std::fill(row_known_.begin(), row_known_.end(), std::uint8_t{0});
}

namespace {

// c * 255 / a rounded, capped at 255, for every alpha a and premultiplied channel c: a window's
// paint passes every pixel through here, and the card's own colour is slightly translucent.
struct Unpremultiply {
  std::array<std::uint8_t, 256 * 256> table{};
  Unpremultiply() {
    for (std::uint32_t a = 1; a < 256; ++a)
      for (std::uint32_t c = 0; c < 256; ++c) table[a * 256 + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255u, (c * 255u + a / 2) / a));
  }
};

// A premultiplied pixel that shows, as the same colour fully opaque.
std::uint32_t opaque_pixel(std::uint32_t argb) {
  static const Unpremultiply unpremultiply;
  const std::uint32_t a = argb >> 24;
  if (a == 255) return argb;
  const std::uint8_t* row = unpremultiply.table.data() + a * 256;
  return 0xff000000u | std::uint32_t{row[(argb >> 16) & 0xffu]} << 16 | std::uint32_t{row[(argb >> 8) & 0xffu]} << 8 |
         row[argb & 0xffu];
}

// Pixels taken at once where a run of one colour goes on.
constexpr int kBlock = 8;

// Sets kBlock mask bytes to `value` (0 or 1); true when any of them was otherwise.
bool fill_changes(std::uint8_t* bytes, std::uint8_t value) {
  std::uint64_t was[kBlock / 8];
  std::memcpy(was, bytes, sizeof was);
  const std::uint64_t now = value * 0x0101010101010101ull;
  std::uint64_t differ = 0;
  for (std::uint64_t word : was) differ |= word ^ now;
  for (int i = 0; i < kBlock / 8; ++i) std::memcpy(bytes + 8 * i, &now, sizeof now);
  return differ != 0;
}

}  // namespace

bool OpaqueMask::update(std::uint8_t* pixels, int stride, int x, int y, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return false;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(width_, x + width), y1 = std::min(height_, y + height);
  // What the last pixel read became: a page paints long runs of one colour (the transparent
  // margin, a card's background), so most pixels take this answer without working it out.
  struct Seen {
    std::uint32_t painted, shown_as;
    std::uint8_t shown, solid;
    bool rewrite;
  };
  auto judge = [this](std::uint32_t argb) {
    const std::uint32_t alpha = argb >> 24;
    const std::uint8_t solid = alpha >= kShapeAlphaThreshold;
    const std::uint8_t shown = keep_alpha_ ? alpha > 0 : solid;
    const bool rewrite = shown && !keep_alpha_ && alpha != 255;
    return Seen{argb, rewrite ? opaque_pixel(argb) : argb, shown, solid, rewrite};
  };
  Seen seen = judge(0);
  std::uint8_t changed = 0;
  const bool whole_rows = x0 == 0 && x1 == width_ && x1 > x0;
  // Pixels are rewritten only without a compositor: with one, a row reads back as it was painted.
  const bool rewrites = !keep_alpha_;
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4;
  if (whole_rows && last_painted_.empty()) {
    last_painted_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    last_shown_ = last_painted_;
  }
  for (int wy = y0; wy < y1; ++wy) {
    std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(wy - y) * stride + static_cast<std::ptrdiff_t>(x0 - x) * 4;
    const std::size_t at = static_cast<std::size_t>(wy) * static_cast<std::size_t>(width_);
    std::uint8_t* const row_start = row;
    if (whole_rows) {
      if (row_known_[wy] && std::memcmp(row, last_painted_.data() + at, row_bytes) == 0) {
        if (rewrites) std::memcpy(row, last_shown_.data() + at, row_bytes);
        continue;
      }
      std::memcpy(last_painted_.data() + at, row, row_bytes);
    } else {
      row_known_[wy] = 0;  // the row's reading is part old, part new
    }
    std::uint8_t* out = opaque_.data() + at;
    std::uint8_t* solid = solid_.data() + at;
    int wx = x0;
    while (wx < x1) {
      // A block of the last colour seen is taken whole: most of a paint is the margin and the card.
      if (wx + kBlock <= x1) {
        std::uint64_t block[kBlock / 2];
        std::memcpy(block, row, sizeof block);
        const std::uint64_t painted = seen.painted * 0x0000000100000001ull;
        std::uint64_t differ = 0;
        for (std::uint64_t pair : block) differ |= pair ^ painted;
        if (differ == 0) {
          if (seen.rewrite) {
            const std::uint64_t shown = seen.shown_as * 0x0000000100000001ull;
            for (int i = 0; i < kBlock / 2; ++i) std::memcpy(row + 8 * i, &shown, sizeof shown);
          }
          changed |= static_cast<std::uint8_t>(fill_changes(out + wx, seen.shown) | fill_changes(solid + wx, seen.solid));
          wx += kBlock;
          row += 4 * kBlock;
          continue;
        }
      }
      // Otherwise pixel by pixel up to the next block.
      for (const int end = std::min(x1, wx + kBlock); wx < end; ++wx, row += 4) {
        std::uint32_t argb;
        std::memcpy(&argb, row, sizeof argb);
        if (argb != seen.painted) seen = judge(argb);
        if (seen.rewrite) std::memcpy(row, &seen.shown_as, sizeof seen.shown_as);
        // Both cuts count: under a compositor the quarter cut is handed over though the shown one stays.
        changed |= static_cast<std::uint8_t>((out[wx] ^ seen.shown) | (solid[wx] ^ seen.solid));
        out[wx] = seen.shown;
        solid[wx] = seen.solid;
      }
    }
    if (whole_rows) {
      if (rewrites) std::memcpy(last_shown_.data() + at, row_start, row_bytes);
      row_known_[wy] = 1;
    }
  }
  return changed != 0;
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
