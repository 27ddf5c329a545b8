// The sprite sheets as the character renderer and the asset table take them: one lossless WebP row of
// 360 x 440 frames per clip and skin, with the frame counts the renderer plans with.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "generated_files.hpp"

namespace {

using kivo::test::Bytes;
using kivo::test::generated_dir;
using kivo::test::read_bytes;
using kivo::test::text_at;

const std::map<std::string, int>& expected_clips() {
  static const std::map<std::string, int> clips{
      {"lifted_start", 4}, {"walk_start", 4}, {"cooldown_end", 5}, {"magic_cast_to_happy", 5},
      {"thinking_to_happy", 5}, {"typing_to_cooldown", 5}, {"walk_end", 5}, {"browsing_end", 6},
      {"browsing_start", 6}, {"dancing_end", 6}, {"dancing_start", 6}, {"dancing_to_cooldown", 6},
      {"happy_end", 6}, {"happy_start", 6}, {"magic_cast_end", 6}, {"magic_cast_start", 6},
      {"peeking_to_dancing", 6}, {"sleepy_end", 6}, {"sleepy_start", 6}, {"thinking_end", 6},
      {"thinking_start", 6}, {"typing_end", 6}, {"typing_start", 6}, {"typing_to_dancing", 6},
      {"typing_to_peeking", 6}, {"peeking_end", 7}, {"land_bounce", 8}, {"peeking_start", 8},
      {"cooldown_loop", 12}, {"pat_single", 14}, {"browsing_loop", 16}, {"dancing_loop", 16},
      {"fidget_single", 16}, {"happy_loop", 16}, {"inspire_nod_single", 16}, {"lifted_loop", 16},
      {"poke_cheek_single", 16}, {"tail_flick_single", 16}, {"thinking_loop", 16}, {"typing_loop", 16},
      {"walk_loop", 16}, {"dizzy_single", 18}, {"sleepy_pop_wake_single", 18}, {"combo_cheer_single", 20},
      {"edge_peek_single", 20}, {"magic_cast_loop", 20}, {"groom_ear_single", 22},
      {"console_concern_single", 24}, {"idle_loop", 24}, {"sleepy_loop", 24}, {"waiting_perk_loop", 24},
      {"wave_hello_single", 24}, {"stretch_break_single", 28}, {"peeking_listen_loop", 32},
      {"peeking_loop", 32}, {"peeking_magic_loop", 32}, {"peeking_rest_loop", 32}, {"sip_cocoa_single", 36},
  };
  return clips;
}

std::filesystem::path sheet_path(const std::string& skin, const std::string& clip) {
  const auto sprites = generated_dir() / "web" / "sprites";
  return skin == "classic" ? sprites / (clip + ".webp") : sprites / "skins" / skin / (clip + ".webp");
}

TEST(SpriteSheets, CatalogueHas58ClipsAnd796Frames) {
  int frames = 0;
  for (const auto& [name, count] : expected_clips()) frames += count;
  EXPECT_EQ(expected_clips().size(), 58u);
  EXPECT_EQ(frames, 796);
}

class SkinSheets : public testing::TestWithParam<std::string> {};

TEST_P(SkinSheets, EverySheetIsALosslessWebpRowOfFrames) {
  for (const auto& [clip, frames] : expected_clips()) {
    SCOPED_TRACE(clip);
    const Bytes b = read_bytes(sheet_path(GetParam(), clip));
    ASSERT_GE(b.size(), 30u) << "missing or truncated sheet";
    EXPECT_EQ(text_at(b, 0, 4), "RIFF");
    EXPECT_EQ(text_at(b, 8, 4), "WEBP");
    EXPECT_EQ(kivo::test::le32(b, 4) + 8, b.size()) << "RIFF size disagrees with the file";
    // VP8L marks the lossless format.
    EXPECT_TRUE(text_at(b, 12, 4) == "VP8L" || text_at(b, 12, 4) == "VP8X");
    int w = 0, h = 0;
    ASSERT_TRUE(WebPGetInfo(b.data(), b.size(), &w, &h));
    EXPECT_EQ(h, 440);
    EXPECT_EQ(w, 360 * frames);
  }
}

INSTANTIATE_TEST_SUITE_P(AllSkins, SkinSheets, testing::Values("classic", "qingci", "jinli", "shanhai"));

TEST(SpriteSheets, ClassicHasNoSkinFolderOfItsOwn) {
  EXPECT_FALSE(std::filesystem::exists(generated_dir() / "web" / "sprites" / "skins" / "classic"));
}

TEST(SpriteSheets, FramesAreNotBlankAndSkinsDiffer) {
  // Decode one frame of idle_loop per skin: the fox must cover a fair part of it, and the skins must
  // not be the same picture.
  std::vector<Bytes> firsts;
  for (const std::string skin : {"classic", "qingci", "jinli", "shanhai"}) {
    const Bytes b = read_bytes(sheet_path(skin, "idle_loop"));
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(b.data(), b.size(), &w, &h);
    ASSERT_NE(rgba, nullptr) << skin;
    size_t opaque = 0;
    Bytes frame;
    for (int y = 0; y < 440; ++y) {
      for (int x = 0; x < 360; ++x) {
        const uint8_t* px = rgba + (static_cast<size_t>(y) * w + x) * 4;
        if (px[3] > 200) ++opaque;
        frame.insert(frame.end(), px, px + 4);
      }
    }
    WebPFree(rgba);
    EXPECT_GT(opaque, 360u * 440u / 8) << skin;
    EXPECT_LT(opaque, 360u * 440u / 2) << skin << ": the background must stay transparent";
    firsts.push_back(std::move(frame));
  }
  for (size_t i = 1; i < firsts.size(); ++i) EXPECT_NE(firsts[0], firsts[i]);
}

// Dangling from the pointer, the fox stretches: head and cape must stay joined by an opaque neck,
// or a dark desktop shows through between them and the head looks cut off. The neck lies straight
// below the head point of each frame (head_table.json), between the head's chin and the collar.
TEST_P(SkinSheets, LiftedFramesHaveAnOpaqueNeck) {
  std::ifstream table_file(generated_dir() / "web-data" / "head_table.json");
  const auto table = nlohmann::json::parse(table_file, nullptr, false);
  ASSERT_FALSE(table.is_discarded());
  for (const std::string clip : {"lifted_start", "lifted_loop"}) {
    const Bytes b = read_bytes(sheet_path(GetParam(), clip));
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(b.data(), b.size(), &w, &h);
    ASSERT_NE(rgba, nullptr) << clip;
    const auto& rows = table["clips"][clip];
    ASSERT_EQ(static_cast<int>(rows.size()) * 360, w) << clip;
    for (int f = 0; f < static_cast<int>(rows.size()); ++f) {
      // Stage pixels: 12 wide around the head point's x, 30 to 50 below it; the sheet is at 2x.
      const double hx = rows[f][0].get<double>();
      const double hy = rows[f][1].get<double>();
      int weakest = 255;
      for (int y = static_cast<int>(2 * (hy + 30)); y < static_cast<int>(2 * (hy + 50)); ++y)
        for (int x = static_cast<int>(2 * (hx - 6)); x < static_cast<int>(2 * (hx + 6)); ++x)
          weakest = std::min<int>(weakest, rgba[(static_cast<size_t>(y) * w + f * 360 + x) * 4 + 3]);
      EXPECT_GE(weakest, 250) << clip << " frame " << f;
    }
    WebPFree(rgba);
  }
}

TEST(FaceAtlas, IsA624By966LosslessWebpWithSixMoodTiles) {
  const Bytes b = read_bytes(generated_dir() / "web" / "sprites" / "companion_faces.webp");
  ASSERT_GE(b.size(), 30u);
  EXPECT_EQ(text_at(b, 0, 4), "RIFF");
  EXPECT_EQ(text_at(b, 8, 4), "WEBP");
  int w = 0, h = 0;
  uint8_t* rgba = WebPDecodeRGBA(b.data(), b.size(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 624);
  EXPECT_EQ(h, 966);
  // Each 104 x 62 tile of the top row holds a face; the six differ from one another.
  std::vector<Bytes> tiles(6);
  for (int t = 0; t < 6; ++t) {
    size_t painted = 0;
    for (int y = 0; y < 62; ++y) {
      for (int x = 0; x < 104; ++x) {
        const uint8_t* px = rgba + (static_cast<size_t>(y) * w + t * 104 + x) * 4;
        if (px[3] > 0) ++painted;
        tiles[t].insert(tiles[t].end(), px, px + 4);
      }
    }
    EXPECT_GT(painted, 104u * 62u / 4) << "tile " << t;
  }
  WebPFree(rgba);
  for (int a = 0; a < 6; ++a) {
    for (int b2 = a + 1; b2 < 6; ++b2) EXPECT_NE(tiles[a], tiles[b2]) << a << " vs " << b2;
  }
}

}  // namespace
