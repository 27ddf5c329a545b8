// The bundle icons and the default window icon.
#include <gtest/gtest.h>

#include "generated_files.hpp"

namespace {

using kivo::test::Bytes;

// Width and height from a PNG's IHDR chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const Bytes& b) {
  // PNG stores its numbers with the high byte first, unlike the little-endian helpers shared by
  // the tests.
  auto be32 = [&](size_t at) {
    return (std::uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
  };
  // The 8-byte signature, a 4-byte length and the chunk type put the width at 16 and the height at
  // 20, so 24 bytes are needed. Anything else gives 0 x 0, which no expected size matches.
  if (b.size() < 24 || kivo::test::text_at(b, 1, 3) != "PNG" || kivo::test::text_at(b, 12, 4) != "IHDR") return {0, 0};
  return {be32(16), be32(20)};
}

TEST(Icons, BundleIconsHaveTheirSizes) {
  const auto dir = kivo::test::generated_dir() / "icons";
  const std::vector<std::pair<const char*, std::uint32_t>> pngs{{"32x32.png", 32}, {"128x128.png", 128},
                                                                {"128x128@2x.png", 256}};
  for (const auto& [name, size] : pngs) {
    const auto [w, h] = png_size(kivo::test::read_bytes(dir / name));
    EXPECT_EQ(w, size) << name;
    EXPECT_EQ(h, size) << name;
  }
  const Bytes ico = kivo::test::read_bytes(dir / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  // The ICO header is three 16-bit numbers: a zero, the type 1 for icons, and the number of
  // images.
  EXPECT_EQ(kivo::test::le16(ico, 0), 0);
  EXPECT_EQ(kivo::test::le16(ico, 2), 1);
  EXPECT_GE(kivo::test::le16(ico, 4), 1);
}

TEST(Icons, DefaultIconIs4096BytesOfRgbaWithATransparentCorner) {
  const Bytes raw = kivo::test::read_bytes(kivo::test::generated_dir() / "icons" / "default_icon.rgba");
  ASSERT_EQ(raw.size(), 4096u);
  // Byte 3 is the alpha of the first pixel.
  EXPECT_EQ(raw[3], 0) << "top-left corner of the rounded tile is transparent";
  // Row 16, column 16 of a 32-pixel row is pixel 528, so its bytes start at 2112.
  const size_t centre = (16 * 32 + 16) * 4;
  EXPECT_EQ(raw[centre + 3], 255) << "the middle is opaque";
}

}  // namespace
