// The table linked into the program must hold exactly the build's web output and generated
// files, byte for byte, whatever of them exists in this build tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "app_config/embedded/embedded_assets.hpp"

namespace fs = std::filesystem;

namespace kivo::app_config {
namespace {

// A non-empty KIVO_BINARY_DIR wins over the path compiled in as KIVO_TEST_BINARY_DIR. A variable
// set to nothing counts as unset.
fs::path binary_dir() {
  const char* env = std::getenv("KIVO_BINARY_DIR");
  return env && *env ? fs::path(env) : fs::path(KIVO_TEST_BINARY_DIR);
}

// Builds the expected table from the two output folders. Each key is "/" plus the path below its
// root with forward slashes, so web-dist/assets/a.js becomes /assets/a.js. The map keeps the keys
// sorted, which the comparison with the table relies on.
std::map<std::string, fs::path> files_on_disk() {
  std::map<std::string, fs::path> files;
  for (const fs::path& root : {binary_dir() / "web-dist", binary_dir() / "generated" / "web"}) {
    // A folder that was not built adds nothing, so with neither present the expected table is
    // empty.
    if (!fs::is_directory(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::string rel = e.path().lexically_relative(root).generic_string();
      // The first test catches a dot at the start, as in .vite/manifest.json, the second a dotted
      // name further down, as in a/.b/c.
      bool hidden = rel.starts_with('.') || rel.find("/.") != std::string::npos;
      if (!hidden) files["/" + rel] = e.path();
    }
  }
  return files;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LinkedTable, HoldsExactlyTheBuildOutput) {
  const AssetTable& table = embedded_asset_table();
  auto files = files_on_disk();
  std::vector<std::string> keys;
  for (const auto& e : table.entries()) keys.emplace_back(e.key);
  std::vector<std::string> expected;
  for (const auto& [key, path] : files) expected.push_back(key);
  // Compares order as well as content, so the table must list its keys ascending. Stopping here on
  // a mismatch keeps the lookups below to keys known to be present.
  ASSERT_EQ(keys, expected);
  for (const auto& [key, path] : files) {
    auto bytes = table.lookup(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_TRUE(*bytes == read(path)) << key << " differs from " << path;
  }
}

TEST(LinkedTable, SpriteSheetsAreWebpAndPagesAreHtml) {
  const AssetTable& table = embedded_asset_table();
  std::size_t sprites = 0;
  for (const auto& e : table.entries()) {
    if (!e.key.starts_with("/sprites/")) continue;
    ++sprites;
    auto bytes = table.lookup(e.key);
    ASSERT_TRUE(bytes) << e.key;
    // Four bytes of tag, four of length and four of format name must exist before the substr calls
    // below.
    ASSERT_GE(bytes->size(), 12u) << e.key;
    EXPECT_EQ(bytes->substr(0, 4), "RIFF") << e.key;
    EXPECT_EQ(bytes->substr(8, 4), "WEBP") << e.key;
    // Wrapping a sheet may cost at most 8 bytes over its plain size.
    EXPECT_LE(e.stream.size(), e.size + 8) << e.key;
    EXPECT_EQ(serve(e.key).mime_type, "image/webp") << e.key;
  }
  RecordProperty("sprite_sheets", static_cast<int>(sprites));

  // The three pages whenever the web build is part of this tree.
  if (fs::is_directory(binary_dir() / "web-dist")) {
    for (const char* page : {"/index.html", "/pet.html", "/optimizer.html"}) {
      ServedAsset s = serve(page);
      EXPECT_EQ(s.key, page);
      EXPECT_EQ(s.mime_type, "text/html");
    }
    // A page is also served without its extension, and the answer carries the full key.
    EXPECT_EQ(serve("/pet").key, "/pet.html");
  }
}

TEST(LinkedTable, DefaultIconWhenBuiltIsThirtyTwoSquareRgba) {
  auto icon = embedded_default_icon();
  bool generated = fs::exists(binary_dir() / "generated" / "icons" / "default_icon.rgba");
  // The icon must be present exactly when the build made the file, so a missing icon passes only
  // in a tree without it.
  EXPECT_EQ(icon.has_value(), generated);
  if (icon) {
    // 32 x 32 pixels of 4 bytes each.
    EXPECT_EQ(icon->size(), 4096u);
  }
  AppContext ctx = build_embedded_context();
  EXPECT_EQ(ctx.assets.size(), embedded_asset_table().size());
}

}  // namespace
}  // namespace kivo::app_config
