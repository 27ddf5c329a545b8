/*
 * Packs small web trees from a scratch folder into one table file, then opens that file again and
 * checks its content along with the counts the packer reports. The fixture lays out fresh inputs
 * before each test and removes them afterwards. Its pack() always uses the same output file and
 * cache folder, so a second call within a test meets what the first one left behind, and the tests
 * on reuse, change and damage all depend on that order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "app_config/asset_table.hpp"
#include "asset_fixture.hpp"
#include "packer.hpp"

namespace fs = std::filesystem;

namespace kivo::app_config {
namespace {

void write(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PackDirectories : public ::testing::Test {
 protected:
  // Gives five visible files, of which two pages and a script are compressed and two sheets are
  // stored, plus one hidden manifest that must stay out. The counts in the tests come from this
  // set.
  void SetUp() override {
    // The test name and process id keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() /
          ("kivo-pack-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(::getpid()));
    fs::remove_all(dir);
    web = dir / "web-dist";
    art = dir / "generated-web";
    out = dir / "out" / "assets.kvat";
    cache = dir / "cache";
    write(web / "index.html", "<!doctype html>index");
    write(web / "pet.html", "<!doctype html>pet");
    write(web / "assets" / "pet-Ab12.js", "console.log('pet');\n");
    write(web / ".vite" / "manifest.json", "{}");
    write(art / "sprites" / "idle_loop.webp", testing::fake_webp(4000, 5));
    write(art / "sprites" / "skins" / "jinli" / "idle_loop.webp", testing::fake_webp(4000, 6));
  }
  void TearDown() override { fs::remove_all(dir); }

  // The third root is never created, so each call also shows that a missing folder is passed over.
  asset_pack::PackStats pack() { return asset_pack::pack_directories({web, art, dir / "absent"}, out, cache); }

  fs::path dir, web, art, out, cache;
};

TEST_F(PackDirectories, TablesEveryVisibleFileUnderItsKey) {
  asset_pack::PackStats s = pack();
  EXPECT_EQ(s.files, 5u);
  EXPECT_TRUE(s.written);
  std::string blob = read(out);
  AssetTable t = AssetTable::open(blob);
  std::vector<std::string> keys;
  for (const auto& e : t.entries()) keys.emplace_back(e.key);
  // The keys come out sorted across both roots, not root by root, and .vite/manifest.json is not
  // among them.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/pet-Ab12.js", "/index.html", "/pet.html",
                                            "/sprites/idle_loop.webp",
                                            "/sprites/skins/jinli/idle_loop.webp"}));
  EXPECT_EQ(t.lookup("/sprites/skins/jinli/idle_loop.webp"), read(art / "sprites/skins/jinli/idle_loop.webp"));
  EXPECT_EQ(t.lookup("/pet.html"), "<!doctype html>pet");
}

TEST_F(PackDirectories, UnchangedInputsCostNothing) {
  pack();
  auto stamp = fs::last_write_time(out);
  asset_pack::PackStats again = pack();
  // With no input touched, the packer must report the table as current and leave the file alone.
  EXPECT_TRUE(again.up_to_date);
  EXPECT_FALSE(again.written);

  // Rewritten with the same bytes (as a web rebuild does): the compressed streams come from the
  // cache and the table keeps its time stamp.
  write(web / "pet.html", "<!doctype html>pet");
  write(web / "index.html", "<!doctype html>index");
  // Moves the time clearly forward, because a quick rewrite could land on the same stamp and the
  // packer would then see no change at all.
  fs::last_write_time(web / "pet.html", fs::last_write_time(web / "pet.html") + std::chrono::seconds(5));
  asset_pack::PackStats touched = pack();
  EXPECT_FALSE(touched.up_to_date);
  EXPECT_EQ(touched.encoded, 0u);
  // The two pages and the script. The two sheets have no compressed stream to fetch.
  EXPECT_EQ(touched.from_cache, 3u);
  EXPECT_FALSE(touched.written);
  EXPECT_EQ(fs::last_write_time(out), stamp);
}

TEST_F(PackDirectories, ChangedAddedAndRemovedFilesReachTheTable) {
  pack();
  write(web / "pet.html", "<!doctype html>pet, second edition");
  write(art / "sprites" / "walk_loop.webp", testing::fake_webp(100, 7));
  fs::remove(web / "assets" / "pet-Ab12.js");
  // Of the compressed files, pet.html is new content, index.html is unchanged and the script is
  // gone, so one stream has to be made.
  asset_pack::PackStats s = pack();
  EXPECT_EQ(s.encoded, 1u);  // the changed page; sheets are stored, never compressed
  EXPECT_TRUE(s.written);
  std::string blob = read(out);
  AssetTable t = AssetTable::open(blob);
  EXPECT_EQ(t.lookup("/pet.html"), "<!doctype html>pet, second edition");
  EXPECT_TRUE(t.contains("/sprites/walk_loop.webp"));
  EXPECT_FALSE(t.contains("/assets/pet-Ab12.js"));
  // Only the streams of the two pages stay cached; the old page and the removed script are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 2);
}

TEST_F(PackDirectories, DamagedCacheFilesAreMadeAgain) {
  pack();
  // Spoils every cached stream while the inputs keep their content, so a packer that trusted the
  // cache would put garbage in the table.
  for (const auto& e : fs::directory_iterator(cache)) write(e.path(), "garbage");
  write(web / "pet.html", "<!doctype html>pet");  // new time stamp, same content
  // Without a newer stamp the packer could stop at its up-to-date check and never read the damaged
  // cache.
  fs::last_write_time(web / "pet.html", fs::last_write_time(web / "pet.html") + std::chrono::seconds(5));
  asset_pack::PackStats s = pack();
  // All three compressed files are made again, not just the page with the new stamp.
  EXPECT_EQ(s.encoded, 3u);
  std::string blob = read(out);
  EXPECT_EQ(AssetTable::open(blob).lookup("/index.html"), "<!doctype html>index");
}

// index.html now exists below both roots and both give the key /index.html. The packer must refuse
// instead of picking one, and its message must name the key.
TEST_F(PackDirectories, SameKeyFromTwoRootsIsAnError) {
  write(art / "index.html", "<!doctype html>other");
  try {
    pack();
    FAIL() << "expected a clash";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/index.html"), std::string::npos) << e.what();
  }
  // A failed run leaves no table behind that a later step could pick up.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PackDirectories, NoRootsGiveAnEmptyTable) {
  asset_pack::PackStats s = asset_pack::pack_directories({dir / "nope"}, out, cache);
  EXPECT_EQ(s.files, 0u);
  // With nothing to pack, a file is still written, and it opens as a valid table of size zero.
  std::string blob = read(out);
  EXPECT_EQ(AssetTable::open(blob).size(), 0u);
}

}  // namespace
}  // namespace kivo::app_config
