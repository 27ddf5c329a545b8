// What the pages store is kept by the program for the next runs' pages: each page sends only the
// keys it changed, so every writer's change survives the others however they interleave.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/sim/headless_page_storage.hpp"
#include "support/json.hpp"

namespace kivo::platform::sim {
namespace {

namespace fs = std::filesystem;

PageStorageChange change_of(std::string_view body) {
  auto parsed = json::parse(body);
  EXPECT_TRUE(parsed.ok()) << body;
  auto change = read_page_storage_change(*parsed);
  EXPECT_TRUE(change.ok()) << body << ": " << (change.ok() ? "" : change.error());
  return change.ok() ? *change : PageStorageChange{};
}

std::string text_of(const PageStorageState& state) { return json::write(page_storage_json(state)); }

class ScratchFolder {
 public:
  ScratchFolder() {
    char name[] = "/tmp/kivo-page-storage-XXXXXX";
    root_ = ::mkdtemp(name);
  }
  ~ScratchFolder() { fs::remove_all(root_); }
  fs::path file() const { return root_ / "config" / "page-storage.json"; }

 private:
  fs::path root_;
};

TEST(PageStorageChanges, ApplyInThePageOrder) {
  struct Case {
    const char* body;
    const char* after;  // from {"a":"1","b":"2"} with custom art "A"
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({})", R"({"local":{"a":"1","b":"2"},"customArt":"A"})"},
           {R"({"set":{"a":"9","c":"3"}})", R"({"local":{"a":"9","b":"2","c":"3"},"customArt":"A"})"},
           {R"({"set":{"a":null,"x":null}})", R"({"local":{"b":"2"},"customArt":"A"})"},
           {R"({"clear":true,"set":{"c":"3"}})", R"({"local":{"c":"3"},"customArt":"A"})"},
           {R"({"customArt":null})", R"({"local":{"a":"1","b":"2"}})"},
           {R"({"customArt":"B","set":{"b":""}})", R"({"local":{"a":"1","b":""},"customArt":"B"})"},
       }) {
    PageStorageState start{{{"a", "1"}, {"b", "2"}}, std::string("A")};
    auto applied = apply_page_storage_change(start, change_of(c.body));
    ASSERT_TRUE(applied.ok()) << c.body;
    EXPECT_EQ(text_of(*applied), c.after) << c.body;
  }
}

TEST(PageStorageChanges, MalformedWritesAreRefused) {
  for (const char* body : {R"({"set":[]})", R"({"set":{"a":1}})", R"({"set":{"":"x"}})", R"({"clear":"yes"})",
                           R"({"customArt":{}})"}) {
    auto parsed = json::parse(body);
    ASSERT_TRUE(parsed.ok());
    EXPECT_FALSE(read_page_storage_change(*parsed).ok()) << body;
  }
  auto long_key = json::Value::object({{"set", json::Value::object({{std::string(kPageStorageMaxKeyBytes + 1, 'k'), "v"}})}});
  EXPECT_FALSE(read_page_storage_change(long_key).ok());
}

TEST(PageStorageChanges, BoundsRefuseTheWholeChange) {
  PageStorageChange many;
  for (std::size_t i = 0; i <= kPageStorageMaxKeys; ++i) many.local["k" + std::to_string(i)] = "v";
  auto too_many = apply_page_storage_change({}, many);
  ASSERT_FALSE(too_many.ok());
  EXPECT_NE(too_many.error().find("at most 512 keys"), std::string::npos) << too_many.error();

  PageStorageChange big;
  big.local["huge"] = std::string(kPageStorageMaxFileBytes, 'a');
  auto too_large = apply_page_storage_change({}, big);
  ASSERT_FALSE(too_large.ok());
  EXPECT_NE(too_large.error().find("4 MiB"), std::string::npos) << too_large.error();

  // The art has a bound of its own, which real art (a few MB) fits.
  PageStorageChange art;
  art.custom_art.emplace(std::string(kPageStorageMaxFileBytes + 1, 'a'));
  EXPECT_TRUE(apply_page_storage_change({}, art).ok());
  art.custom_art.emplace(std::string(kPageArtMaxBytes + 1, 'a'));
  auto art_too_large = apply_page_storage_change({}, art);
  ASSERT_FALSE(art_too_large.ok());
  EXPECT_NE(art_too_large.error().find("custom art would pass 7 MiB"), std::string::npos) << art_too_large.error();
}

// Pages of several tabs, and two programs on one folder, write at once: every key survives.
TEST(KeptPageStorage, EveryWritersChangeSurvivesInterleavedWriters) {
  ScratchFolder scratch;
  KeptPageStorage first, second;
  first.keep_in(scratch.file());
  second.keep_in(scratch.file());
  constexpr int kWriters = 8, kKeys = 20;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      KeptPageStorage& kept = w % 2 ? first : second;
      for (int k = 0; k < kKeys; ++k) {
        PageStorageChange change;
        change.local["w" + std::to_string(w) + "-" + std::to_string(k)] = std::to_string(w * 100 + k);
        EXPECT_TRUE(kept.write(change).ok());
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const PageStorageState state = first.read();
  ASSERT_EQ(state.local.size(), static_cast<std::size_t>(kWriters * kKeys));
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeys; ++k)
      EXPECT_EQ(state.local.at("w" + std::to_string(w) + "-" + std::to_string(k)), std::to_string(w * 100 + k));

  struct stat st {};
  ASSERT_EQ(::stat(scratch.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(scratch.file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(KeptPageStorage, ARefusedWriteLeavesTheFileAsItWas) {
  ScratchFolder scratch;
  KeptPageStorage kept;
  kept.keep_in(scratch.file());
  ASSERT_TRUE(kept.write(change_of(R"({"set":{"kivo_pet_skin_v1":"jinli"}})")).ok());
  PageStorageChange big;
  big.local["huge"] = std::string(kPageStorageMaxFileBytes, 'x');
  EXPECT_FALSE(kept.write(big).ok());
  EXPECT_EQ(text_of(kept.read()), R"({"local":{"kivo_pet_skin_v1":"jinli"}})");
}

// A record of about 5 MB is kept in a file of its own; removing it removes the file, and a record
// an older version kept inside the main file moves out at the next write.
TEST(KeptPageStorage, CustomArtIsKeptInAFileOfItsOwn) {
  ScratchFolder scratch;
  KeptPageStorage kept;
  kept.keep_in(scratch.file());
  const fs::path art_file = KeptPageStorage::art_file_for(scratch.file());
  EXPECT_EQ(art_file.filename(), "page-storage-art.json");
  const std::string art = R"({"mode":"single_portrait","dataUrls":{"idle":"data:image/png;base64,)" +
                          std::string(5'000'000, 'A') + R"("}})";
  PageStorageChange set_art;
  set_art.custom_art.emplace(art);
  set_art.local["kivo_pet_skin_v1"] = "jinli";
  ASSERT_TRUE(kept.write(set_art).ok());
  EXPECT_EQ(kept.read().custom_art, art);
  EXPECT_LT(fs::file_size(scratch.file()), 100u) << "the main file holds no art";
  struct stat st {};
  ASSERT_EQ(::stat(art_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(kept.write(change_of(R"({"set":{"a":"1"}})")).ok());
  EXPECT_EQ(kept.read().custom_art, art) << "a write of other keys leaves the art";
  ASSERT_TRUE(kept.write(change_of(R"({"customArt":null})")).ok());
  EXPECT_FALSE(fs::exists(art_file));
  EXPECT_EQ(text_of(kept.read()), R"({"local":{"a":"1","kivo_pet_skin_v1":"jinli"}})");

  // Art past the bound is refused, and the record it replaced is not kept either: the next run
  // shows none rather than an older one as if it were the one chosen.
  ASSERT_TRUE(kept.write(set_art).ok());
  PageStorageChange too_large;
  too_large.custom_art.emplace(std::string(kPageArtMaxBytes + 1, 'a'));
  auto refused = kept.write(too_large);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().refused);
  EXPECT_NE(refused.error().message.find("not kept"), std::string::npos) << refused.error().message;
  EXPECT_FALSE(fs::exists(art_file));
  EXPECT_EQ(text_of(kept.read()), R"({"local":{"a":"1","kivo_pet_skin_v1":"jinli"}})");

  { std::ofstream(scratch.file()) << R"({"local":{"b":"2"},"customArt":"older"})"; }
  EXPECT_EQ(kept.read().custom_art, "older");
  ASSERT_TRUE(kept.write(change_of(R"({"set":{"c":"3"}})")).ok());
  EXPECT_EQ(text_of(kept.read()), R"({"local":{"b":"2","c":"3"},"customArt":"older"})");
  ASSERT_TRUE(kept.write(change_of(R"({"customArt":null})")).ok());
  EXPECT_FALSE(kept.read().custom_art) << "the older version's copy does not come back";
}

// A file that is not the pages' state is kept aside, never replaced by the next write.
TEST(KeptPageStorage, AnUnreadableFileIsKeptAside) {
  ScratchFolder scratch;
  KeptPageStorage kept;
  kept.keep_in(scratch.file());
  ASSERT_TRUE(kept.write(change_of(R"({"set":{"a":"1"}})")).ok());
  { std::ofstream(scratch.file()) << "{not json"; }
  EXPECT_TRUE(kept.read().local.empty());
  std::ifstream aside(scratch.file().string() + ".unreadable");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), "{not json");
  ASSERT_TRUE(kept.write(change_of(R"({"set":{"b":"2"}})")).ok());
  EXPECT_EQ(text_of(kept.read()), R"({"local":{"b":"2"}})");
}

}  // namespace
}  // namespace kivo::platform::sim
