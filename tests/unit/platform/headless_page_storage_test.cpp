// What the pages store is kept by the program for the next runs' pages: each page sends only the
// keys it changed, so every writer's change survives the others however they interleave. A page's
// own batches may reach the program in any order too (one on its way as the page goes away, its
// goodbye on another connection or in pieces): what is kept is the last value the page set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/sim/headless_page_storage.hpp"
#include "platform/sim/headless_page_storage_pieces.hpp"
#include "platform/sim/headless_page_write_times.hpp"
#include "support/clock.hpp"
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

// Each case: the batches in the order they arrive, and the kept state after the last.
TEST(PageWriteOrder, TheLastValueThePageSetIsKeptWhateverArrivesLast) {
  struct Case {
    const char* what;
    std::vector<const char*> arrivals;
    const char* kept;
  };
  const std::vector<Case> cases{
      {"the goodbye (a later pick, the one in flight merged in) before the batch in flight",
       {R"({"page":"p","set":{"skin":"jinli","x":"1"},"order":{"set":{"skin":3,"x":1}}})",
        R"({"page":"p","set":{"skin":"qingci"},"order":{"set":{"skin":2}}})"},
       R"({"local":{"skin":"jinli","x":"1"}})"},
      {"a resent batch with its own order is written once more, harmlessly",
       {R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}}})",
        R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}}})"},
       R"({"local":{"a":"1"}})"},
      {"a clear made after a write, arriving first, still removes nothing written after it",
       {R"({"page":"p","clear":true,"set":{"b":"2"},"order":{"clear":5,"set":{"b":6}}})",
        R"({"page":"p","set":{"a":"1","c":"3"},"order":{"set":{"a":1,"c":4}}})"},
       R"({"local":{"b":"2"}})"},
      {"an older clear arriving late leaves what the page wrote after it",
       {R"({"page":"p","set":{"a":"1","b":"2"},"order":{"set":{"a":7,"b":8}}})",
        R"({"page":"p","clear":true,"order":{"clear":6}})"},
       R"({"local":{"a":"1","b":"2"}})"},
      {"an older clear arriving late still removes what was older, and other pages' keys",
       {R"({"page":"q","set":{"q":"1"},"order":{"set":{"q":1}}})",
        R"({"page":"p","set":{"old":"1"},"order":{"set":{"old":1}}})",
        R"({"page":"p","set":{"new":"1"},"order":{"set":{"new":3}}})",
        R"({"page":"p","clear":true,"order":{"clear":2}})"},
       R"({"local":{"new":"1"}})"},
      {"another page's later arrival stands: pages are not ordered against each other",
       {R"({"page":"p","set":{"skin":"jinli"},"order":{"set":{"skin":9}}})",
        R"({"page":"q","set":{"skin":"classic"},"order":{"set":{"skin":1}}})"},
       R"({"local":{"skin":"classic"}})"},
      {"a removal is ordered like a value",
       {R"({"page":"p","set":{"a":null},"order":{"set":{"a":2}}})",
        R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}}})"},
       R"({"local":{}})"},
      {"the art: an older record arriving late is not kept",
       {R"({"page":"p","customArt":"B","order":{"art":2}})", R"({"page":"p","customArt":"A","order":{"art":1}})"},
       R"({"local":{},"customArt":"B"})"},
      {"the art too large to send: the older record goes, and does not come back late",
       {R"({"page":"p","customArt":"A","order":{"art":1}})",
        R"({"page":"p","customArtTooLarge":9000000,"order":{"art":3}})",
        R"({"page":"p","customArt":"B","order":{"art":2}})"},
       R"({"local":{}})"},
      {"writes without a page apply as they arrive",
       {R"({"set":{"a":"2"}})", R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}}})", R"({"set":{"a":"3"}})"},
       R"({"local":{"a":"3"}})"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    KeptPageStorage kept;
    kept.keep_in(scratch.file());
    for (const char* batch : c.arrivals) (void)kept.write(change_of(batch));
    EXPECT_EQ(json::write(page_storage_json(kept.read())), c.kept) << c.what;
  }
}

TEST(PageWriteOrder, AnOrderedWriteSaysWhereEachWriteStands) {
  for (const char* body : {
           R"({"page":"p","set":{"a":"1"}})",                              // no order
           R"({"page":"p","set":{"a":"1"},"order":{"set":{}}})",           // a key without its place
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":-1}}})",     // not a whole number
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1.5}}})",
           R"({"page":"p","clear":true,"order":{}})",                      // a clear without its place
           R"({"page":"p","customArt":null,"order":{}})",                  // the art without its place
           R"({"page":"p q","set":{},"order":{}})",                        // not a page's name
           R"({"order":{"set":{}}})",                                      // an order without a page
           R"({"customArtTooLarge":5})",                                   // within the bound: send it
           R"({"customArt":"A","customArtTooLarge":9000000})",
       }) {
    auto parsed = json::parse(body);
    ASSERT_TRUE(parsed.ok()) << body;
    EXPECT_FALSE(read_page_storage_change(*parsed).ok()) << body;
  }
}

// A page knows many keys over a long life and many pages come and go: what is remembered stays
// bounded, and a page heard recently is still ordered.
TEST(PageWriteOrder, RemembersABoundedNumberOfPagesAndKeys) {
  PageWriteOrder order;
  for (std::size_t i = 0; i < PageWriteOrder::kMaxWriters + 10; ++i)
    order.record(change_of(R"({"page":"w)" + std::to_string(i) + R"(","set":{"k":"v"},"order":{"set":{"k":5}}})"));
  const std::string last = "w" + std::to_string(PageWriteOrder::kMaxWriters + 9);
  EXPECT_TRUE(order.newer_part(change_of(R"({"page":")" + last + R"(","set":{"k":"old"},"order":{"set":{"k":4}}})"))
                  .local.empty());
  EXPECT_EQ(order.newer_part(change_of(R"({"page":"w0","set":{"k":"old"},"order":{"set":{"k":4}}})")).local.size(), 1u)
      << "the page heard least recently is forgotten";

  PageWriteOrder keys;
  for (std::size_t i = 0; i < PageWriteOrder::kMaxKeysPerWriter + 5; ++i)
    keys.record(change_of(R"({"page":"p","set":{"k)" + std::to_string(i) + R"(":"v"},"order":{"set":{"k)" +
                          std::to_string(i) + R"(":)" + std::to_string(i + 1) + "}}}"));
  // A forgotten key still counts as written no earlier than the oldest remembered one.
  EXPECT_TRUE(keys.newer_part(change_of(R"({"page":"p","set":{"k0":"old"},"order":{"set":{"k0":1}}})")).local.empty());
}

// Two tabs write the same key in turn, and a batch of one can reach the program after a later
// batch of the other: the write made last is kept, whatever arrives last.
// The program's clock as these writes arrive (ms since the epoch).
constexpr std::uint64_t kNow = 1'700'000'100'000;

// Each case: the batches in the order they arrive, and the kept state after the last.
TEST(PageWriteTimes, TheWriteMadeLastIsKeptWhicheverPageMadeItAndWhateverArrivesLast) {
  struct Case {
    const char* what;
    std::vector<const char*> arrivals;
    const char* kept;
  };
  const std::vector<Case> cases{
      {"the pet tab's earlier write, delayed, arrives after the panel tab's later one",
       {R"({"page":"panel","set":{"k":"second"},"order":{"set":{"k":2}},"made":{"set":{"k":1700000000060}}})",
        R"({"page":"pet","set":{"k":"first"},"order":{"set":{"k":7}},"made":{"set":{"k":1700000000000}}})"},
       R"({"local":{"k":"second"}})"},
      {"in the order made, each write stands in turn",
       {R"({"page":"pet","set":{"k":"first"},"order":{"set":{"k":7}},"made":{"set":{"k":1700000000000}}})",
        R"({"page":"panel","set":{"k":"second"},"order":{"set":{"k":2}},"made":{"set":{"k":1700000000060}}})"},
       R"({"local":{"k":"second"}})"},
      {"a page's own later write stands even when its clock was set back between them",
       {R"({"page":"pet","set":{"k":"first"},"order":{"set":{"k":1}},"made":{"set":{"k":1700000000500}}})",
        R"({"page":"pet","set":{"k":"second"},"order":{"set":{"k":2}},"made":{"set":{"k":1700000000000}}})"},
       R"({"local":{"k":"second"}})"},
      {"a clock set ahead holds the key no longer than now: a later write arriving later stands",
       {R"({"page":"pet","set":{"k":"ahead"},"order":{"set":{"k":1}},"made":{"set":{"k":1900000000000}}})",
        R"({"page":"panel","set":{"k":"now"},"order":{"set":{"k":1}},"made":{"set":{"k":1700000100000}}})"},
       R"({"local":{"k":"now"}})"},
      {"another page's clear made after a write removes it; one made before leaves it",
       {R"({"page":"pet","set":{"a":"1","b":"2"},"order":{"set":{"a":1,"b":2}},"made":{"set":{"a":1700000000010,"b":1700000000030}}})",
        R"({"page":"panel","clear":true,"order":{"clear":1},"made":{"clear":1700000000020}})"},
       R"({"local":{"b":"2"}})"},
      {"a write made before another page's clear, arriving after it, is not put back",
       {R"({"page":"panel","clear":true,"order":{"clear":1},"made":{"clear":1700000000020}})",
        R"({"page":"pet","set":{"a":"1","b":"2"},"order":{"set":{"a":1,"b":2}},"made":{"set":{"a":1700000000010,"b":1700000000030}}})"},
       R"({"local":{"b":"2"}})"},
      {"the art: a record made earlier by another page, arriving late, is not kept",
       {R"({"page":"panel","customArt":"B","order":{"art":1},"made":{"art":1700000000060}})",
        R"({"page":"pet","customArt":"A","order":{"art":1},"made":{"art":1700000000000}})"},
       R"({"local":{},"customArt":"B"})"},
      {"writes that give no time count as made when they arrive",
       {R"({"page":"pet","set":{"k":"timed"},"order":{"set":{"k":1}},"made":{"set":{"k":1700000000000}}})",
        R"({"set":{"k":"untimed"}})",
        R"({"page":"panel","set":{"k":"older"},"order":{"set":{"k":1}},"made":{"set":{"k":1700000000050}}})"},
       R"({"local":{"k":"untimed"}})"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    support::ManualClock clock{support::WallTime(std::chrono::milliseconds(kNow))};
    KeptPageStorage kept(clock);
    kept.keep_in(scratch.file());
    for (const char* batch : c.arrivals) EXPECT_TRUE(kept.write(change_of(batch)).ok()) << c.what;
    EXPECT_EQ(text_of(kept.read()), c.kept) << c.what;
  }
}

TEST(PageWriteTimes, ATimeIsAWholeNumberForAWriteTheBatchHolds) {
  for (const char* body : {
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":[]})",
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":{"set":{"a":-5}}})",
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":{"set":{"b":5}}})",  // no write of b
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":{"clear":5}})",      // no clear
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":{"art":"5"}})",
       }) {
    auto parsed = json::parse(body);
    ASSERT_TRUE(parsed.ok()) << body;
    EXPECT_FALSE(read_page_storage_change(*parsed).ok()) << body;
  }
}

// Thousands of keys over a long run: what is remembered stays bounded, and the newest are kept.
TEST(PageWriteTimes, RemembersABoundedNumberOfKeys) {
  PageWriteTimes times;
  for (std::size_t i = 0; i < PageWriteTimes::kMaxKeys + 5; ++i) {
    const std::string key = "k" + std::to_string(i);
    times.record(change_of(R"({"page":"p","set":{")" + key + R"(":"v"},"order":{"set":{")" + key + R"(":1}},"made":{"set":{")" +
                           key + R"(":)" + std::to_string(1000 + i) + "}}}"),
                 kNow);
  }
  const auto older_from_q = [&](const std::string& key) {
    return times.newer_part(change_of(R"({"page":"q","set":{")" + key + R"(":"old"},"order":{"set":{")" + key +
                                      R"(":1}},"made":{"set":{")" + key + R"(":1}}})"),
                            kNow);
  };
  EXPECT_TRUE(older_from_q("k" + std::to_string(PageWriteTimes::kMaxKeys + 4)).local.empty());
  EXPECT_EQ(older_from_q("k0").local.size(), 1u) << "the oldest key is forgotten";
}

TEST(PageStoragePieces, AGoodbyeInPiecesIsWholeOnceTheLastArrivesInAnyOrder) {
  const std::string whole = R"({"page":"p","set":{"big":")" + std::string(70'000, 'y') +
                            R"("},"order":{"set":{"big":4}}})";
  const std::size_t size = 20'000;
  const std::size_t count = (whole.size() + size - 1) / size;
  auto piece = [&](std::size_t index, const std::string& batch = "b1") {
    json::Value body = json::Value::object(
        {{"page", "p"},
         {"piece", json::Value::object({{"batch", batch}, {"index", index}, {"count", count}})},
         {"text", whole.substr(index * size, size)}});
    auto read = read_page_storage_piece(body);
    EXPECT_TRUE(read.ok() && *read);
    return **read;
  };
  PageStoragePieces pieces;
  std::vector<std::size_t> order{3, 0, 2, 0, 1};  // the last first, one twice
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    auto added = pieces.add(piece(order[i]));
    ASSERT_TRUE(added.ok());
    EXPECT_FALSE(*added) << "still missing pieces after " << i + 1;
  }
  auto done = pieces.add(piece(order.back()));
  ASSERT_TRUE(done.ok() && *done);
  EXPECT_EQ(**done, whole);

  // Another batch's piece with a count of its own is not mixed in; a count that changes is refused.
  ASSERT_TRUE(pieces.add(piece(0, "b2")).ok());
  PageStoragePiece odd = piece(1, "b2");
  odd.count += 1;
  EXPECT_FALSE(pieces.add(odd).ok());

  // More open batches than the bound: the one heard from least recently is dropped.
  for (std::size_t b = 0; b < PageStoragePieces::kMaxOpenBatches; ++b) ASSERT_TRUE(pieces.add(piece(0, "x" + std::to_string(b))).ok());
  for (std::size_t i = 1; i < count; ++i) {
    auto rest = pieces.add(piece(i, "b2"));
    ASSERT_TRUE(rest.ok());
    EXPECT_FALSE(*rest) << "b2's first piece was dropped with its batch";
  }
}

TEST(PageStoragePieces, MalformedOrOversizedPiecesAreRefused) {
  for (const char* body : {
           R"({"piece":{"batch":"b","index":0,"count":1},"text":"x"})",             // no page
           R"({"page":"p","piece":{"batch":"b","index":1,"count":1},"text":"x"})",  // index past the count
           R"({"page":"p","piece":{"batch":"b","index":0,"count":0},"text":""})",
           R"({"page":"p","piece":{"batch":"b","index":0,"count":5000},"text":"x"})",
           R"({"page":"p","piece":{"batch":"b","index":0,"count":1}})",             // no text
           R"({"page":"p","piece":[],"text":"x"})",
       }) {
    auto parsed = json::parse(body);
    ASSERT_TRUE(parsed.ok()) << body;
    EXPECT_FALSE(read_page_storage_piece(*parsed).ok()) << body;
  }
  PageStoragePieces pieces;
  const std::string half(PageStoragePieces::kMaxBatchBytes / 2 + 1, 'z');
  ASSERT_TRUE(pieces.add({"p", "b", 0, 2, half}).ok());
  EXPECT_FALSE(pieces.add({"p", "b", 1, 2, half}).ok()) << "the whole would pass the bound of one request";
}

}  // namespace
}  // namespace kivo::platform::sim
