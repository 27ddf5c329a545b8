/*
 * Exercises the file layer under the companion configuration, each case in a temporary directory
 * of its own. Bounded reads, stamps, pack names and publishing are tested first, each on its own.
 * The snapshot cases then combine them through ConfigReader, which seeds the default profile once
 * and afterwards reports what is on disk. Several cases depend on which failures stop a snapshot
 * and which are passed over.
 */
#include <gtest/gtest.h>

#include <regex>

#include "settings/companion_config_reader.hpp"
#include "settings/default_companion.hpp"
#include "settings_fixture.hpp"

namespace kivo::companion_config {
namespace {

using settings_testing::read_file;
using settings_testing::TempDir;
using settings_testing::write_file;

TEST(CompanionRead, LimitsAndKindsOfFailure) {
  TempDir dir;
  // The limit is inclusive: a file of exactly kCompanionLimit bytes is read, one byte more is
  // refused.
  write_file(dir / "at", std::string(kCompanionLimit, ' '));
  EXPECT_TRUE(read_bounded(dir / "at", kCompanionLimit).ok());
  write_file(dir / "over", std::string(kCompanionLimit + 1, ' '));
  auto over = read_bounded(dir / "over", kCompanionLimit);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, IoError::Kind::InvalidData);
  EXPECT_EQ(over.error().message, "companion file is not a regular file within the size limit");

  auto missing = read_bounded(dir / "none", 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, IoError::Kind::NotFound);

  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(read_bounded(dir / "folder", 10).error().kind, IoError::Kind::InvalidData);
  // 0xE9 opens a multi-byte UTF-8 sequence that never continues. The file has 4 bytes against a
  // limit of 10, so its encoding is refused, not its size.
  write_file(dir / "latin1", "caf\xE9");
  EXPECT_EQ(read_bounded(dir / "latin1", 10).error().kind, IoError::Kind::InvalidData);
}

TEST(CompanionStamps, NameSixNumbersOrMissingAndListAtMost24Packs) {
  TempDir dir;
  EXPECT_EQ(*path_stamp(dir / "nothing"), "missing");
  write_file(dir / "f", "12345");
  const std::string stamp = *path_stamp(dir / "f");
  // The second number is the file size, 5 for the text 12345.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d+-5-\d+-\d+-\d+-\d+)"))) << stamp;

  // The fields are the version, the profile, the overlay and then the list of packs, which is
  // empty here.
  EXPECT_EQ(*composite_stamp(dir.path()), "v2|missing|missing|");
  for (int i = 0; i < 30; ++i) write_file(dir / "packs" / ("p" + std::to_string(10 + i) + ".kivopack.json"), "{}");
  write_file(dir / "packs" / ".hidden.kivopack.json", "{}");
  std::filesystem::create_directory(dir / "packs" / "adir.kivopack.json");
  const std::string composite = *composite_stamp(dir.path());
  // Names are sorted before the cut. The directory takes a slot and the hidden file does not, so
  // adir plus p10 to p32 makes 1 + 23 = 24, and p33 is the first name dropped.
  EXPECT_EQ(composite.rfind("v2|missing|missing|adir.kivopack.json:", 0), 0u) << composite;
  EXPECT_NE(composite.find("p32.kivopack.json:"), std::string::npos);
  EXPECT_EQ(composite.find("p33.kivopack.json"), std::string::npos);
  EXPECT_EQ(list_pack_names(dir.path()).size(), kMaxPacks);
}

TEST(PackNames, SafeNameRule) {
  for (const char* ok : {"a.kivopack.json", "my-pack_1.0.kivopack.json", "UPPER.kivopack.json"})
    EXPECT_TRUE(is_safe_pack_filename(ok)) << ok;
  // 82 characters plus the 14 of the suffix make a name of 96, which is still accepted.
  const std::string long_ok = std::string(82, 'x') + ".kivopack.json";
  EXPECT_TRUE(is_safe_pack_filename(long_ok));
  // The refused names cover an empty stem, a leading dot, a double dot, a non-ASCII letter, a
  // space, both kinds of slash and a wrong ending.
  for (std::string bad : {std::string(".kivopack.json"), std::string(".hidden-pack.kivopack.json"),
                          std::string("my..pack.kivopack.json"), std::string("é.kivopack.json"),
                          std::string("my pack.kivopack.json"), std::string("a/b.kivopack.json"),
                          std::string("a\\b.kivopack.json"), std::string("pack.json"), long_ok + "x"})
    EXPECT_FALSE(is_safe_pack_filename(bad)) << bad;
}

TEST(Publish, ReplacesOrCreatesOnlyAndLeavesNoTemp) {
  TempDir dir;
  // The folder sub does not exist yet, so publish has to create it.
  ASSERT_TRUE(publish(dir / "sub" / "a.json", "one", true).ok());
  ASSERT_TRUE(publish(dir / "sub" / "a.json", "two", true).ok());
  EXPECT_EQ(read_file(dir / "sub" / "a.json"), "two");
  // Create-only: an existing file is success and stays as it is.
  ASSERT_TRUE(publish(dir / "sub" / "a.json", "three", false).ok());
  EXPECT_EQ(read_file(dir / "sub" / "a.json"), "two");
  // Counts the regular files left behind; a forgotten temporary file would make it 2.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "sub")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
  // A bare file name has no parent folder to publish into.
  EXPECT_EQ(publish("a.json", "x", true).error().kind, IoError::Kind::InvalidInput);
}

TEST(CompanionEnabled, OnlyTheLiteralTrueOrAMissingFileMeanOn) {
  TempDir dir;
  EXPECT_TRUE(load_enabled(dir.path()));
  struct Case {
    std::string text;
    bool on;
  };
  // White space around the word is ignored, yet 13 spaces plus true, 17 bytes in all, means off,
  // so length counts as well as content.
  const Case cases[] = {{"true", true}, {" true\n", true}, {"false", false}, {"0", false},
                        {"\"true\"", false}, {std::string(13, ' ') + "true", false}, {"tru", false}};
  for (const Case& c : cases) {
    write_file(dir / kEnabledFile, c.text);
    EXPECT_EQ(load_enabled(dir.path()), c.on) << c.text;
  }
}

TEST(ConfigReaderSnapshot, FirstSnapshotSeedsTheDefaultProfile) {
  TempDir dir;
  ConfigReader reader;
  auto snap = reader.read_snapshot(dir.path());
  ASSERT_TRUE(snap.ok()) << snap.error().message;
  EXPECT_EQ(read_file(dir / kCompanionFile), std::string(default_companion_json()));
  EXPECT_EQ(default_companion_json().back(), '\n');
  EXPECT_FALSE(snap->legacyOverride);
  EXPECT_FALSE(snap->customOverlay);
  EXPECT_TRUE(snap->externalPacks.empty());
  // Seeding comes before stamping: the profile field already holds numbers, while the overlay
  // field is still missing.
  EXPECT_NE(snap->stamp.find("|missing|"), std::string::npos);
  EXPECT_EQ(snap->stamp.rfind("v2|missing", 0), std::string::npos);
  EXPECT_EQ(snap->configDir, dir.path().string());
  EXPECT_EQ(json::write(json::encode(*snap)).rfind(R"({"stamp":")", 0), 0u);
}

TEST(ConfigReaderSnapshot, LegacyOverrideOnlyWhenTheContentDiffers) {
  TempDir dir;
  ConfigReader reader;
  const std::string base(default_companion_json());
  // Extra white space at the end does not count as a difference from the default.
  write_file(dir / kCompanionFile, base + "\n\n  \n");
  EXPECT_FALSE(reader.read_snapshot(dir.path())->legacyOverride);
  std::string changed = base;
  // Replaces one character and keeps the length, so a comparison of sizes alone would miss the
  // change.
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'a' ? 'b' : 'a';
  write_file(dir / kCompanionFile, changed);
  EXPECT_EQ(reader.read_snapshot(dir.path())->legacyOverride, changed);
}

TEST(ConfigReaderSnapshot, SeedsOnlyOncePerProcess) {
  TempDir dir;
  ConfigReader reader;
  ASSERT_TRUE(reader.read(dir.path()).ok());
  // The memory of having seeded lives in the reader, so a profile deleted later is reported as
  // NotFound and is not written again.
  std::filesystem::remove(dir / kCompanionFile);
  auto again = reader.read(dir.path());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, IoError::Kind::NotFound);
  EXPECT_FALSE(std::filesystem::exists(dir / kCompanionFile));
  // The snapshot goes on without the profile.
  auto snap = reader.read_snapshot(dir.path());
  ASSERT_TRUE(snap.ok());
  EXPECT_FALSE(snap->legacyOverride);
}

TEST(ConfigReaderSnapshot, OverlayAndPackLimits) {
  TempDir dir;
  ConfigReader reader;
  // 70,000 bytes is over the 64 KiB (65,536) pack limit. Such a pack is left out of the contents
  // but stays in the stamp, so a later change to it can still be noticed.
  write_file(dir / kPacksDir / "big.kivopack.json", std::string(70'000, ' '));
  write_file(dir / kPacksDir / "small.kivopack.json", R"({"id":"s"})");
  auto snap = reader.read_snapshot(dir.path());
  ASSERT_TRUE(snap.ok());
  ASSERT_EQ(snap->externalPacks.size(), 1u);
  EXPECT_EQ(snap->externalPacks[0].filename, "small.kivopack.json");
  EXPECT_EQ(snap->externalPacks[0].content, R"({"id":"s"})");
  EXPECT_NE(snap->stamp.find("big.kivopack.json:"), std::string::npos);

  // Unlike an oversized pack, an oversized overlay fails the whole snapshot.
  write_file(dir / kOverlayFile, std::string(kOverlayLimit + 1, ' '));
  auto failed = reader.read_snapshot(dir.path());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "companion file is not a regular file within the size limit");

  // An unusable profile is tolerated only beside an overlay.
  write_file(dir / kOverlayFile, "{}");
  write_file(dir / kCompanionFile, std::string(kCompanionLimit + 1, ' '));
  EXPECT_TRUE(reader.read_snapshot(dir.path()).ok());
  std::filesystem::remove(dir / kOverlayFile);
  EXPECT_FALSE(reader.read_snapshot(dir.path()).ok());
}

TEST(LossyPath, InvalidBytesBecomeReplacementCharacters) {
  // 0xE9 before a slash is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD; the slash
  // itself survives.
  EXPECT_EQ(lossy_path_text("/tmp/caf\xE9/x"), "/tmp/caf\xEF\xBF\xBD/x");
  EXPECT_EQ(lossy_path_text("/tmp/日本"), "/tmp/日本");
}

}  // namespace
}  // namespace kivo::companion_config
