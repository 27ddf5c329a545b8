/*
 * Checks how a request path turns into an asset key, a body and a content type. The tests pack a
 * small table in memory, hand it to serve and compare the result; the path cleaning and the mime
 * choice are also called directly. Each fallback step leaves one diagnostic, so their number tells
 * which candidate answered. A table only views its blob, so the blob is a local declared before
 * it.
 */
#include <gtest/gtest.h>

#include "app_config/asset_serve.hpp"
#include "app_config/content_type.hpp"
#include "asset_fixture.hpp"

namespace kivo::app_config {
namespace {

using testing::FixtureTable;

TEST(Serve, PathsAndFallbacks) {
  FixtureTable f;
  struct Case {
    const char* request;
    const char* key;
    // Number of diagnostics expected: 0 for the path itself, 1 for path.html, 2 for
    // path/index.html, 3 for the workbench page. "/docs" misses as itself and as "/docs.html",
    // then lands on "/docs/index.html", which makes 2.
    std::size_t fallbacks;
  };
  const Case cases[] = {
      {"/pet.html", "/pet.html", 0},
      {"pet.html", "/pet.html", 0},
      {"/pet", "/pet.html", 1},
      {"/pet/", "/pet.html", 1},
      {"/", "/index.html", 0},
      {"", "/index.html", 0},
      {"/docs", "/docs/index.html", 2},
      {"/docs/", "/docs/index.html", 2},
      {"/a%20b.txt", "/a b.txt", 0},
      {"/pet.html?v=3#top", "/pet.html", 0},
      {"/sprites/idle_loop.webp", "/sprites/idle_loop.webp", 0},
      {"/sprites/skins/shanhai/idle_loop.webp", "/sprites/skins/shanhai/idle_loop.webp", 0},
      // No classic folder under skins, and keys are case-sensitive: both land on the workbench.
      {"/sprites/skins/classic/idle_loop.webp", "/index.html", 3},
      {"/Sprites/idle_loop.webp", "/index.html", 3},
      {"/nothing/here", "/index.html", 3},
      {"/%E4%B8%AD", "/index.html", 3},
  };
  for (const Case& c : cases) {
    ServedAsset s = serve(f.table, c.request);
    EXPECT_TRUE(s.found) << c.request;
    EXPECT_EQ(s.key, c.key) << c.request;
    // The lookup gives an optional, so a key mistyped in the cases fails here instead of matching
    // an empty body.
    EXPECT_EQ(s.body, f.table.lookup(c.key)) << c.request;
    EXPECT_EQ(s.diagnostics.size(), c.fallbacks) << c.request;
  }
}

TEST(Serve, FallbackDiagnosticsNameEachStep) {
  FixtureTable f;
  ServedAsset s = serve(f.table, "/missing");
  EXPECT_EQ(s.requested, "/missing");
  EXPECT_EQ(s.diagnostics, (std::vector<std::string>{
                               "Asset `/missing` not found; fallback to /missing.html",
                               "Asset `/missing` not found; fallback to /missing/index.html",
                               "Asset `/missing` not found; fallback to index.html",
                           }));
}

TEST(Serve, DamagedEntryFallsBackLikeAMissingOne) {
  std::string index = "<!doctype html>workbench";
  // write_table takes the streams as they are given, so the second entry has a valid key and a
  // recorded size but cannot be decoded.
  std::string blob = asset_pack::write_table({
      {"/index.html", asset_pack::encode("/index.html", index), index.size()},
      {"/pet.html", "not a brotli stream", 40},
  });
  AssetTable table = AssetTable::open(blob);
  ServedAsset s = serve(table, "/pet.html");
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.key, "/index.html");
  EXPECT_EQ(s.body, index);
  EXPECT_EQ(s.diagnostics.size(), 3u);
}

TEST(Serve, NothingAtAllWithoutAWorkbenchPage) {
  std::string blob = asset_pack::pack_files({{"/pet.html", "<p>"}});
  AssetTable table = AssetTable::open(blob);
  ServedAsset s = serve(table, "/nope");
  EXPECT_FALSE(s.found);
  EXPECT_TRUE(s.body.empty());
  // The step to index.html is recorded even though it finds nothing, so the count alone does not
  // tell success from failure; found does.
  EXPECT_EQ(s.diagnostics.size(), 3u);
}

TEST(Serve, NormalisesRequestPaths) {
  struct Case {
    std::string_view in;
    // A string with its own length, because the last case decodes %00 to a NUL byte inside the
    // path and a C string would end there.
    std::string out;
  };
  const Case cases[] = {
      {"/a%2Fb", "/a/b"},
      {"/%41%62", "/Ab"},
      {"/bad%zz%2", "/bad%zz%2"},            // invalid escapes stay as written
      {"/%FF", "/\xEF\xBF\xBD"},             // invalid UTF-8 becomes U+FFFD
      {"/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
      {"/%E4%B8", "/\xEF\xBF\xBD"},          // truncated sequence
      {"/%E4%B8%AD", "/\xE4\xB8\xAD"},
      {"//", "/"},
      {"?x", "/index.html"},
      {std::string_view("/a%00b"), std::string("/a\0b", 4)},
  };
  // The overlong %C0%AF gives two replacement characters, one for each byte, while the cut-off
  // %E4%B8 gives a single one for both.
  for (const Case& c : cases) EXPECT_EQ(normalize_request_path(c.in), c.out) << c.in;
}

TEST(ContentType, BySuffixThenByContent) {
  FixtureTable f;
  struct Case {
    const char* request;
    const char* mime;
    const char* header;
  };
  const Case cases[] = {
      {"/pet.html", "text/html", "text/html;charset=utf-8"},
      {"/pet", "text/html", "text/html;charset=utf-8"},
      {"/assets/pet-Ab12.js", "text/javascript", "text/javascript;charset=utf-8"},
      {"/assets/userPreferences-Cd34.css", "text/css", "text/css;charset=utf-8"},
      {"/sprites/idle_loop.webp", "image/webp", "image/webp"},
      {"/blob.bin", "application/octet-stream", "application/octet-stream"},
      {"/a b.txt", "text/plain", "text/plain;charset=utf-8"},
  };
  for (const Case& c : cases) {
    ServedAsset s = serve(f.table, c.request);
    EXPECT_EQ(s.mime_type, c.mime) << c.request;
    // The header repeats the mime type and adds the charset for text only; images and unknown
    // binary go out bare.
    EXPECT_EQ(s.content_type, c.header) << c.request;
  }
  // Content decides for everything that is not a page, stylesheet or script.
  EXPECT_EQ(mime_type_for("/x", "\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(mime_type_for("/x.json", "{\"a\":1}"), "application/json");
  EXPECT_EQ(mime_type_for("/x", "  <svg xmlns='http://www.w3.org/2000/svg'/>"), "image/svg+xml");
  // Markup in the bytes wins over the image suffix.
  EXPECT_EQ(mime_type_for("/x.webp", "<!doctype html>"), "text/html");
  // The explicit length of 16 keeps the four zero size bytes, at which a C string would stop after
  // "RIFF".
  EXPECT_EQ(mime_type_for("/x", std::string("RIFF\0\0\0\0WAVEfmt ", 16)), "audio/wav");
  EXPECT_EQ(mime_type_for("/x", ""), "text/plain");
}

}  // namespace
}  // namespace kivo::app_config
