// The shape of a transparent window: which painted pixels show, how they are made opaque without a
// compositor, and the rectangles handed to the X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/opaque_mask.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// A block of ARGB words as cairo keeps them, with a stride wider than its rows.
struct Block {
  int width, height, stride;
  std::vector<std::uint8_t> bytes;
  Block(int w, int h) : width(w), height(h), stride(w * 4 + 8), bytes(static_cast<std::size_t>(stride * h), 0) {}
  void set(int x, int y, std::uint32_t argb) { std::memcpy(&bytes[static_cast<std::size_t>(y * stride + x * 4)], &argb, 4); }
  std::uint32_t at(int x, int y) const {
    std::uint32_t v;
    std::memcpy(&v, &bytes[static_cast<std::size_t>(y * stride + x * 4)], 4);
    return v;
  }
};

TEST(OpaqueMask, ShownPixelsBecomeOpaqueInTheirOwnColour) {
  struct Case {
    std::uint32_t painted, shown_as;
    bool shows;
  };
  const Case cases[] = {
      {0x00000000u, 0x00000000u, false},  // transparent: left alone, cut away
      {0x3f3f3f3fu, 0x3f3f3f3fu, false},  // just under a quarter
      {0x40404040u, 0xffffffffu, true},   // a quarter of white
      {0x80400020u, 0xff800040u, true},   // half of (128, 0, 64)
      {0xff102030u, 0xff102030u, true},   // opaque: unchanged
  };
  for (const auto& c : cases) {
    OpaqueMask mask;
    mask.resize(1, 1);
    Block b(1, 1);
    b.set(0, 0, c.painted);
    EXPECT_EQ(mask.update(b.bytes.data(), b.stride, 0, 0, 1, 1), c.shows) << std::hex << c.painted;
    EXPECT_EQ(b.at(0, 0), c.shown_as) << std::hex << c.painted;
    EXPECT_EQ(mask.rectangles().size(), c.shows ? 1u : 0u);
  }
}

// Every alpha and channel value, against the exact rounding: the paint of a translucent card goes
// through this for each of its pixels.
TEST(OpaqueMask, EveryTranslucentColourIsMadeOpaqueWithExactRounding) {
  OpaqueMask mask;
  mask.resize(256, 1);
  Block b(256, 1);
  for (std::uint32_t a = kShapeAlphaThreshold; a < 256; ++a) {
    for (std::uint32_t c = 0; c <= a; ++c) b.set(static_cast<int>(c), 0, a << 24 | c << 16 | (a - c) << 8 | c / 2);
    mask.update(b.bytes.data(), b.stride, 0, 0, static_cast<int>(a) + 1, 1);
    for (std::uint32_t c = 0; c <= a; ++c) {
      auto exact = [a](std::uint32_t v) { return std::min<std::uint32_t>(255u, (v * 255u + a / 2) / a); };
      const std::uint32_t want = 0xff000000u | exact(c) << 16 | exact(a - c) << 8 | exact(c / 2);
      ASSERT_EQ(b.at(static_cast<int>(c), 0), want) << "alpha " << a << " channel " << c;
    }
  }
}

// A paint that changes nothing in either cut says so (the window's shape is then left as it is),
// and a change of the quarter cut alone counts.
TEST(OpaqueMask, UpdateTellsWhetherEitherCutChanged) {
  OpaqueMask mask;
  mask.set_keep_alpha(true);
  mask.resize(2, 1);
  Block b(2, 1);
  b.set(0, 0, 0x20202020u);
  b.set(1, 0, 0xff000000u);
  EXPECT_TRUE(mask.update(b.bytes.data(), b.stride, 0, 0, 2, 1));
  EXPECT_FALSE(mask.update(b.bytes.data(), b.stride, 0, 0, 2, 1));
  b.set(0, 0, 0x80808080u);  // still shown, now past a quarter
  EXPECT_TRUE(mask.update(b.bytes.data(), b.stride, 0, 0, 2, 1));
  EXPECT_EQ(mask.solid_rectangles(), (std::vector<ShapeRect>{{0, 0, 2, 1}}));
  EXPECT_FALSE(mask.update(b.bytes.data(), b.stride, 0, 0, 2, 1));
}

TEST(OpaqueMask, KeepingAlphaShowsEveryPixelNotWhollyTransparentAsPainted) {
  const std::uint32_t painted[] = {0x00000000u, 0x01010101u, 0x3f3f3f3fu, 0x80400020u, 0xff102030u};
  OpaqueMask mask;
  mask.set_keep_alpha(true);
  mask.resize(5, 1);
  Block b(5, 1);
  for (int x = 0; x < 5; ++x) b.set(x, 0, painted[x]);
  EXPECT_TRUE(mask.update(b.bytes.data(), b.stride, 0, 0, 5, 1));
  EXPECT_EQ(mask.rectangles(), (std::vector<ShapeRect>{{1, 0, 4, 1}}));
  // Kept beside it: the cut at a quarter for when the X server shows the window by itself.
  EXPECT_EQ(mask.solid_rectangles(), (std::vector<ShapeRect>{{3, 0, 2, 1}}));
  for (int x = 0; x < 5; ++x) EXPECT_EQ(b.at(x, 0), painted[x]) << x;
  // Without a compositor again, the next paint read cuts the faint ones away.
  mask.set_keep_alpha(false);
  EXPECT_TRUE(mask.update(b.bytes.data(), b.stride, 0, 0, 5, 1));
  EXPECT_EQ(mask.rectangles(), (std::vector<ShapeRect>{{3, 0, 2, 1}}));
}

TEST(OpaqueMask, RowsWithTheSameRunsJoinIntoOneRectangle) {
  // A 6 x 4 window: rows 0-1 show columns 1-2 and 4, row 2 nothing, row 3 columns 0-5.
  OpaqueMask mask;
  mask.resize(6, 4);
  Block b(6, 4);
  for (int y : {0, 1})
    for (int x : {1, 2, 4}) b.set(x, y, 0xff000000u);
  for (int x = 0; x < 6; ++x) b.set(x, 3, 0xff000000u);
  EXPECT_TRUE(mask.update(b.bytes.data(), b.stride, 0, 0, 6, 4));
  EXPECT_EQ(mask.rectangles(), (std::vector<ShapeRect>{{1, 0, 2, 2}, {4, 0, 1, 2}, {0, 3, 6, 1}}));
  EXPECT_FALSE(mask.update(b.bytes.data(), b.stride, 0, 0, 6, 4)) << "the same paint changes nothing";
}

TEST(OpaqueMask, APartialPaintChangesOnlyItsOwnPixelsAndStaysInsideTheWindow) {
  OpaqueMask mask;
  mask.resize(4, 3);
  Block full(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) full.set(x, y, 0xff000000u);
  mask.update(full.bytes.data(), full.stride, 0, 0, 4, 3);
  // A transparent 3 x 3 block painted at (2, 1) reaches past the right and bottom edges.
  Block hole(3, 3);
  EXPECT_TRUE(mask.update(hole.bytes.data(), hole.stride, 2, 1, 3, 3));
  EXPECT_EQ(mask.rectangles(), (std::vector<ShapeRect>{{0, 0, 4, 1}, {0, 1, 2, 2}}));
  // One at (-1, -1) covers only the top-left pixel of the window.
  Block corner(2, 2);
  EXPECT_TRUE(mask.update(corner.bytes.data(), corner.stride, -1, -1, 2, 2));
  EXPECT_EQ(mask.rectangles(), (std::vector<ShapeRect>{{1, 0, 3, 1}, {0, 1, 2, 2}}));
}

// A key typed into the panel repaints the whole window with most rows as before: those rows must
// come out made opaque as the first time and keep their shape, while a row painted otherwise, or
// touched by a partial paint since, is read again.
TEST(OpaqueMask, RowsPaintedAsBeforeKeepTheirReadingUntilPaintedOtherwise) {
  constexpr std::uint32_t kHalf = 0x80400020u, kHalfShown = 0xff800040u, kOpaque = 0xff102030u;
  auto paint = [&](std::uint32_t middle_row) {
    Block b(4, 3);
    for (int x = 0; x < 4; ++x) {
      b.set(x, 0, kHalf);
      b.set(x, 1, middle_row);
      b.set(x, 2, kOpaque);
    }
    return b;
  };
  OpaqueMask mask;
  mask.resize(4, 3);
  Block first = paint(0);
  EXPECT_TRUE(mask.update(first.bytes.data(), first.stride, 0, 0, 4, 3));

  Block again = paint(0);
  EXPECT_FALSE(mask.update(again.bytes.data(), again.stride, 0, 0, 4, 3));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(again.at(x, 0), kHalfShown) << x;
  EXPECT_EQ(again.bytes, first.bytes);
  EXPECT_EQ(mask.rectangles(), (std::vector<ShapeRect>{{0, 0, 4, 1}, {0, 2, 4, 1}}));

  Block filled = paint(kHalf);
  EXPECT_TRUE(mask.update(filled.bytes.data(), filled.stride, 0, 0, 4, 3));
  EXPECT_EQ(mask.rectangles(), (std::vector<ShapeRect>{{0, 0, 4, 3}}));

  Block hole(1, 1);  // a partial paint clears one pixel of the top row
  EXPECT_TRUE(mask.update(hole.bytes.data(), hole.stride, 1, 0, 1, 1));
  Block whole = paint(kHalf);  // the same whole paint as two reads ago fills it again
  EXPECT_TRUE(mask.update(whole.bytes.data(), whole.stride, 0, 0, 4, 3));
  EXPECT_EQ(mask.rectangles(), (std::vector<ShapeRect>{{0, 0, 4, 3}}));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(whole.at(x, 1), kHalfShown) << x;
}

TEST(OpaqueMask, ANewSizeForgetsWhatWasShown) {
  OpaqueMask mask;
  mask.resize(2, 2);
  Block b(2, 2);
  b.set(0, 0, 0xff000000u);
  mask.update(b.bytes.data(), b.stride, 0, 0, 2, 2);
  mask.resize(3, 3);
  EXPECT_TRUE(mask.rectangles().empty());
  EXPECT_FALSE(mask.update(nullptr, 0, 0, 0, 3, 3));
}


// Paints of long runs (taken a block at a time) and short ones, against the rule worked out pixel
// by pixel: the pixels written back, the answer and both cuts, over a window whose width is no
// multiple of a block, paints reaching past its edges, and runs where a single pixel changes.
TEST(OpaqueMask, RunsOfOneColourAreReadAsPixelByPixel) {
  constexpr int kW = 37, kH = 4;
  const std::uint32_t palette[] = {0x00000000u, 0xf5f5f2eeu, 0xff1e2436u, 0x20202020u, 0x80400020u};
  struct Model {
    std::vector<std::uint8_t> shown = std::vector<std::uint8_t>(kW * kH, 0), solid = shown;
  };
  auto opaque = [](std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    auto ch = [a](std::uint32_t v) { return std::min<std::uint32_t>(255u, (v * 255u + a / 2) / a); };
    return 0xff000000u | ch(argb >> 16 & 0xffu) << 16 | ch(argb >> 8 & 0xffu) << 8 | ch(argb & 0xffu);
  };
  auto cut_of = [](const std::vector<std::uint8_t>& cells) {
    OpaqueMask m;  // the rectangles of a model's cut, drawn as opaque and transparent pixels
    m.resize(kW, kH);
    Block b(kW, kH);
    for (int i = 0; i < kW * kH; ++i) b.set(i % kW, i / kW, cells[static_cast<std::size_t>(i)] ? 0xff000000u : 0u);
    m.update(b.bytes.data(), b.stride, 0, 0, kW, kH);
    return m.rectangles();
  };
  for (bool keep : {false, true}) {
    OpaqueMask mask;
    mask.set_keep_alpha(keep);
    mask.resize(kW, kH);
    Model model;
    unsigned seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fffu; };
    struct Paint {
      int x, y, w, h;
    };
    const Paint paints[] = {{0, 0, kW, kH}, {0, 0, kW, kH}, {-3, 1, 20, 2}, {5, -1, 40, 6}, {0, 0, kW, kH}, {11, 2, 9, 1}};
    for (int round = 0; round < 40; ++round) {
      const Paint& p = paints[round % 6];
      Block b(p.w, p.h);
      // Runs of 1 to 24 pixels; in the later rounds each paint repeats the last but for one pixel.
      for (int y = 0, x = 0; y < p.h; ++y, x = 0)
        while (x < p.w) {
          const std::uint32_t colour = palette[next() % 5];
          for (int n = 1 + static_cast<int>(next() % 24); n > 0 && x < p.w; --n, ++x) b.set(x, y, colour);
        }
      if (round >= 20) b.set(static_cast<int>(next() % static_cast<unsigned>(p.w)), 0, palette[next() % 5]);
      Block want = b;
      bool changed = false;
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
          const int wx = p.x + x, wy = p.y + y;
          if (wx < 0 || wy < 0 || wx >= kW || wy >= kH) continue;
          const std::uint32_t argb = b.at(x, y), a = argb >> 24;
          const std::uint8_t solid = a >= kShapeAlphaThreshold, shown = keep ? a > 0 : solid;
          if (shown && !keep && a != 255) want.set(x, y, opaque(argb));
          const auto i = static_cast<std::size_t>(wy * kW + wx);
          changed |= model.shown[i] != shown || model.solid[i] != solid;
          model.shown[i] = shown;
          model.solid[i] = solid;
        }
      ASSERT_EQ(mask.update(b.bytes.data(), b.stride, p.x, p.y, p.w, p.h), changed) << "round " << round << " keep " << keep;
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) ASSERT_EQ(b.at(x, y), want.at(x, y)) << "round " << round << " at " << x << "," << y;
      ASSERT_EQ(mask.rectangles(), cut_of(model.shown)) << "round " << round;
      ASSERT_EQ(mask.solid_rectangles(), cut_of(model.solid)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
