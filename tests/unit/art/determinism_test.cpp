// Generation must give the same bytes every time, or every build would repack the assets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "generated_files.hpp"

namespace {

namespace fs = std::filesystem;
using kivo::test::read_bytes;

// Goes through the shell with all output dropped. The tests only ask whether the result is 0,
// which means the command ran and succeeded.
int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Walks a and reads the file at the same relative path in b. A file missing from b reads as empty
// bytes, so it shows up as a difference.
void expect_same_files(const fs::path& a, const fs::path& b) {
  size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(a)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), a);
    EXPECT_EQ(read_bytes(entry.path()), read_bytes(b / rel)) << rel;
    ++compared;
  }
  // Two empty folders would otherwise pass without comparing anything.
  EXPECT_GT(compared, 0u);
}

TEST(Determinism, SheetsAndDataRepeatByteForByte) {
  const fs::path one = kivo::test::scratch_dir("art1"), two = kivo::test::scratch_dir("art2");
  // The generator runs twice from scratch into separate folders, with four clips standing for the
  // whole set to keep the test short.
  for (const fs::path& dir : {one, two}) {
    ASSERT_EQ(run(std::string(KIVO_ART_GEN) + " sheets jinli " + dir.string() +
                  " idle_loop peeking_loop sip_cocoa_single dizzy_single"), 0);
    ASSERT_EQ(run(std::string(KIVO_ART_GEN) + " data " + dir.string()), 0);
    ASSERT_EQ(run(std::string(KIVO_ART_GEN) + " faces " + (dir / "faces.webp").string()), 0);
  }
  expect_same_files(one, two);
  // The build's own outputs came from the same generator.
  const fs::path gen = kivo::test::generated_dir();
  // The scratch run puts its sheets flat in the folder, while the build keeps them below the
  // skin's path, so each pair is named by hand.
  EXPECT_EQ(read_bytes(one / "idle_loop.webp"), read_bytes(gen / "web/sprites/skins/jinli/idle_loop.webp"));
  EXPECT_EQ(read_bytes(one / "head_table.json"), read_bytes(gen / "web-data/head_table.json"));
  EXPECT_EQ(read_bytes(one / "faces.webp"), read_bytes(gen / "web/sprites/companion_faces.webp"));
  fs::remove_all(one);
  fs::remove_all(two);
}

TEST(Determinism, SoundsAndIconsRepeatByteForByte) {
  const fs::path one = kivo::test::scratch_dir("snd1"), two = kivo::test::scratch_dir("snd2");
  // The leading space matters, as the list is appended directly to the folder name.
  const std::string names = " click_3 accent_1 chime_tick pet_tail piano_76 music_box_67";
  for (const fs::path& dir : {one, two}) {
    ASSERT_EQ(run(std::string(KIVO_SOUND_GEN) + " " + dir.string() + names), 0);
    // The icons go into a subfolder of the same scratch folder, so the recursive comparison covers
    // sounds and icons together.
    ASSERT_EQ(run(std::string(KIVO_ICON_GEN) + " " + (dir / "icons").string()), 0);
  }
  expect_same_files(one, two);
  EXPECT_EQ(read_bytes(one / "pet_tail.wav"), read_bytes(kivo::test::generated_dir() / "sounds/pet_tail.wav"));
  fs::remove_all(one);
  fs::remove_all(two);
}

// Covers an unknown skin, an unknown clip in a known skin, an unknown command and an unknown
// sound.
TEST(Generators, RejectUnknownNamesWithAnError) {
  const fs::path dir = kivo::test::scratch_dir("bad");
  EXPECT_NE(run(std::string(KIVO_ART_GEN) + " sheets neon " + dir.string()), 0);
  EXPECT_NE(run(std::string(KIVO_ART_GEN) + " sheets classic " + dir.string() + " no_such_clip"), 0);
  EXPECT_NE(run(std::string(KIVO_ART_GEN) + " bogus " + dir.string()), 0);
  EXPECT_NE(run(std::string(KIVO_SOUND_GEN) + " " + dir.string() + " no_such_clip"), 0);
  // A rejected call must fail before it writes anything, so the folder shared by all four calls is
  // still empty.
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

}  // namespace
