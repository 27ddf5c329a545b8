// A page's storage batches may reach the program in any order (one in flight as the page goes
// away, its goodbye on another connection, a goodbye in pieces): what is kept is the last value
// the page set, whatever arrived last.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/headless_page_storage.hpp"
#include "platform/sim/headless_page_storage_pieces.hpp"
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

class ScratchFile {
 public:
  ScratchFile() {
    char name[] = "/tmp/kivo-page-order-XXXXXX";
    root_ = ::mkdtemp(name);
  }
  ~ScratchFile() { fs::remove_all(root_); }
  fs::path file() const { return root_ / "config" / "page-storage.json"; }

 private:
  fs::path root_;
};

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
    ScratchFile scratch;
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
