#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <functional>

#include "app_config/asset_format.hpp"
#include "app_config/asset_serve.hpp"
#include "asset_fixture.hpp"

namespace kivo::app_config {
namespace {

using testing::FixtureTable;
using testing::fake_webp;

// An independent decode with the library's one-shot call.
std::optional<std::string> one_shot_decode(const std::string& stream, std::size_t size) {
  std::string out(size, '\0');
  std::size_t out_size = size;
  if (BrotliDecoderDecompress(stream.size(), reinterpret_cast<const std::uint8_t*>(stream.data()), &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  out.resize(out_size);
  return out;
}

TEST(AssetTable, EveryFileComesBackExactly) {
  FixtureTable f;
  auto files = testing::fixture_files();
  ASSERT_EQ(f.table.size(), files.size());
  for (const auto& [key, bytes] : files) {
    EXPECT_EQ(f.table.lookup(key), bytes) << key;
  }
}

TEST(AssetTable, WebpIsStoredTextIsCompressed) {
  FixtureTable f;
  for (const auto& [key, bytes] : testing::fixture_files()) {
    const AssetTable::Entry* e = f.table.find(key);
    ASSERT_NE(e, nullptr) << key;
    if (key.ends_with(".webp")) {
      EXPECT_GT(e->stream.size(), bytes.size()) << key;
      EXPECT_LE(e->stream.size(), bytes.size() + 8) << key;
    }
  }
  const AssetTable::Entry* js = f.table.find("/assets/pet-Ab12.js");
  ASSERT_NE(js, nullptr);
  EXPECT_LT(js->stream.size() * 3, js->size);
}

TEST(AssetTable, KeysMatchByteForByte) {
  FixtureTable f;
  for (const char* miss : {"/Sprites/idle_loop.webp", "/PET.html", "pet.html", "/pet.html/", "/pet",
                           "/sprites/skins/classic/idle_loop.webp", ""}) {
    EXPECT_EQ(f.table.lookup(miss), std::nullopt) << miss;
  }
}

TEST(StoredStream, DecodesForEverySizeClass) {
  // Sizes around the nibble-count boundaries of the meta-block length and past one meta-block.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
                           std::size_t{1} << 20, (std::size_t{1} << 20) + 1, (std::size_t{1} << 24) + 3}) {
    std::string data = fake_webp(size, static_cast<std::uint32_t>(size)).substr(0, size);
    std::string stream = asset_pack::brotli_stored_stream(data);
    EXPECT_EQ(one_shot_decode(stream, size), data) << size;
    EXPECT_EQ(brotli_decode_exact(stream, size), data) << size;
    if (size > 0 && size <= (std::size_t{1} << 24)) {
      EXPECT_GT(stream.size(), size) << size;
      EXPECT_LE(stream.size(), size + 8) << size;
    }
  }
}

TEST(AssetTable, DamagedStreamsCountAsAbsent) {
  std::string text = "<!doctype html>" + std::string(500, 'x');
  std::string good = asset_pack::encode("/x.html", text);
  struct Case {
    const char* name;
    std::string stream;
    std::uint64_t size;
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  const Case cases[] = {
      {"garbage", "this is not brotli at all", text.size()},
      {"truncated", good.substr(0, good.size() - 3), text.size()},
      {"trailing bytes", good + "zz", text.size()},
      {"recorded size too small", good, text.size() - 1},
      {"recorded size too large", good, text.size() + 1},
      {"empty stream", "", 0},
      {"flipped byte", flipped, text.size()},
  };
  for (const Case& c : cases) {
    std::string blob = asset_pack::write_table({{"/x.html", c.stream, c.size}});
    AssetTable t = AssetTable::open(blob);
    auto got = t.lookup("/x.html");
    // Brotli carries no checksum, so a flipped byte may still decode; it must not crash or yield
    // anything but the recorded size. Every other damage is a miss.
    if (got) {
      EXPECT_STREQ(c.name, "flipped byte");
      EXPECT_EQ(got->size(), text.size());
    }
  }
  EXPECT_EQ(brotli_decode_exact(good, text.size()), text);
}

TEST(AssetTable, OpenRejectsDamagedLayouts) {
  namespace fmt = asset_format;
  std::string blob = asset_pack::pack_files({{"/a.html", "a"}, {"/b.html", "b"}});
  ASSERT_NO_THROW(AssetTable::open(blob));

  auto patched = [&](std::size_t at, std::uint64_t value, std::size_t width) {
    std::string b = blob;
    std::string le;
    fmt::append_le(le, value, width);
    b.replace(at, width, le);
    return b;
  };
  const std::size_t rec0 = fmt::kHeaderSize;
  const std::size_t rec1 = fmt::kHeaderSize + fmt::kRecordSize;
  const std::string cases[] = {
      "",
      "KVAT",
      "XXXX" + blob.substr(4),
      patched(4, 99, 4),                                  // version
      patched(8, 1000000, 4),                             // count beyond the blob
      patched(rec0, blob.size(), 8),                      // key offset past the end
      patched(rec0 + 32, 100000, 4),                      // key length past the end
      patched(rec0 + 8, blob.size() - 1, 8),              // stream runs past the end
      patched(rec0 + 16, ~std::uint64_t{0}, 8),           // stream length overflowing
      patched(rec0 + 24, std::uint64_t{1} << 40, 8),      // impossible file size
      patched(rec1, fmt::read_le(blob, rec0, 8), 8),      // second key equals the first
      blob.substr(0, blob.size() / 2),                    // cut short
  };
  for (const std::string& bad : cases) {
    EXPECT_THROW(AssetTable::open(bad), std::runtime_error) << bad.size();
  }
}

TEST(AssetTable, WriterRefusesBadKeys) {
  EXPECT_THROW(asset_pack::pack_files({{"/a", "1"}, {"/a", "2"}}), std::invalid_argument);
  EXPECT_THROW(asset_pack::pack_files({{"a", "1"}}), std::invalid_argument);
  EXPECT_THROW(asset_pack::pack_files({{"", "1"}}), std::invalid_argument);
  EXPECT_EQ(AssetTable::open(asset_pack::pack_files({})).size(), 0u);
}

TEST(AssetTable, StorageFollowsTheFormat) {
  EXPECT_EQ(asset_pack::storage_for("/sprites/idle_loop.webp"), asset_pack::Storage::stored);
  EXPECT_EQ(asset_pack::storage_for("/icons/a.png"), asset_pack::Storage::stored);
  EXPECT_EQ(asset_pack::storage_for("/assets/x.js"), asset_pack::Storage::compressed);
  EXPECT_EQ(asset_pack::storage_for("/index.html"), asset_pack::Storage::compressed);
  // Tiny or incompressible text is stored rather than grown by compression.
  std::string noise = fake_webp(2000, 9);
  EXPECT_LE(asset_pack::encode("/noise.txt", noise).size(), noise.size() + 8);
}

}  // namespace
}  // namespace kivo::app_config

namespace kivo::app_config {
namespace {

// Random damage to a valid table: opening either refuses with an error or gives a table whose
// every lookup and request answers without crashing.
TEST(AssetTable, RandomDamageNeverCrashes) {
  std::string blob = asset_pack::pack_files(testing::fixture_files());
  std::uint32_t x = 2463534242u;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bad = blob;
    int flips = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < flips; ++i) {
      // Mostly the header and index, where offsets live; sometimes anywhere.
      std::size_t span = next() % 2 ? 16 + 40 * 11 : bad.size();
      bad[next() % span] = static_cast<char>(next());
    }
    if (next() % 8 == 0) bad.resize(next() % bad.size());
    try {
      AssetTable t = AssetTable::open(bad);
      ++opened;
      for (const auto& e : t.entries()) (void)t.lookup(e.key);
      (void)serve(t, "/pet");
      (void)serve(t, "/sprites/idle_loop.webp");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_GT(opened, 0);  // the damage also reaches the streams, not only the layout checks
}

}  // namespace
}  // namespace kivo::app_config
