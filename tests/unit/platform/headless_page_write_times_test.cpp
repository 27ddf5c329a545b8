// Two tabs write the same page storage key in turn, and a batch of one can reach the program after
// a later batch of the other: the write made last is kept, whatever arrives last.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/headless_page_storage.hpp"
#include "platform/sim/headless_page_write_times.hpp"
#include "support/clock.hpp"
#include "support/json.hpp"

namespace kivo::platform::sim {
namespace {

namespace fs = std::filesystem;

// The program's clock as these writes arrive (ms since the epoch).
constexpr std::uint64_t kNow = 1'700'000'100'000;

// A body the reader refuses fails the running test through EXPECT_TRUE and comes back as an empty
// change, so the caller still gets a value to write and the remaining steps run.
PageStorageChange change_of(std::string_view body) {
  auto parsed = json::parse(body);
  EXPECT_TRUE(parsed.ok()) << body;
  auto change = read_page_storage_change(*parsed);
  EXPECT_TRUE(change.ok()) << body << ": " << (change.ok() ? "" : change.error());
  return change.ok() ? *change : PageStorageChange{};
}

// Each case: the batches in the order they arrive, and the kept state after the last.
TEST(PageWriteTimes, TheWriteMadeLastIsKeptWhicheverPageMadeItAndWhateverArrivesLast) {
  struct Case {
    const char* what;
    std::vector<const char*> arrivals;
    // Compared as exact text, so it also fixes what the JSON leaves out: customArt appears only in
    // the case that keeps a record.
    const char* kept;
  };
  // In the first case order says 2 for the panel and 7 for the pet, but those count within one
  // page and cannot be compared; made decides, 1700000000060 against 1700000000000, so "second"
  // stays. In the set-back case the page is the same, so order 2 beats order 1 although its time
  // is earlier. The time ahead, 1900000000000, is held down to kNow, 1700000100000; the panel's
  // write made at exactly that moment still replaces it, so a tie goes to the later arrival. The
  // untimed write counts as made at kNow, which is why the panel's 1700000000050 loses to it.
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
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array, not a
    // pointer to a literal.
    char name[] = "/tmp/kivo-write-times-XXXXXX";
    const fs::path root = ::mkdtemp(name);
    // The test does not move this clock, so every batch of a case arrives at kNow and only the
    // times inside the batches differ.
    support::ManualClock clock{support::WallTime(std::chrono::milliseconds(kNow))};
    KeptPageStorage kept(clock);
    // Only root exists here; the config folder is left for the store to make.
    kept.keep_in(root / "config" / "page-storage.json");
    // A write that loses to a newer one must still report success: being late is not an error for
    // the page that sent it.
    for (const char* batch : c.arrivals) EXPECT_TRUE(kept.write(change_of(batch)).ok()) << c.what;
    EXPECT_EQ(json::write(page_storage_json(kept.read())), c.kept) << c.what;
    fs::remove_all(root);
  }
}

TEST(PageWriteTimes, ATimeIsAWholeNumberForAWriteTheBatchHolds) {
  // Apart from made, these bodies are well formed, with a page, a value and its order, so a
  // refusal can only come from made: a list in place of an object, a negative time, a time for
  // something the batch does not write, or a time given as text.
  for (const char* body : {
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":[]})",
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":{"set":{"a":-5}}})",
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":{"set":{"b":5}}})",  // no write of b
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":{"clear":5}})",      // no clear
           R"({"page":"p","set":{"a":"1"},"order":{"set":{"a":1}},"made":{"art":"5"}})",
       }) {
    auto parsed = json::parse(body);
    // Separates text that is not JSON from JSON the reader refuses; without it a typo in a body
    // could pass for the expected refusal.
    ASSERT_TRUE(parsed.ok()) << body;
    EXPECT_FALSE(read_page_storage_change(*parsed).ok()) << body;
  }
}

// Thousands of keys over a long run: what is remembered stays bounded, and the newest are kept.
TEST(PageWriteTimes, RemembersABoundedNumberOfKeys) {
  PageWriteTimes times;
  // Records five keys more than the bound. Times grow with the index, from 1000 for k0, so k0 is
  // the oldest both by time and by arrival.
  for (std::size_t i = 0; i < PageWriteTimes::kMaxKeys + 5; ++i) {
    const std::string key = "k" + std::to_string(i);
    times.record(change_of(R"({"page":"p","set":{")" + key + R"(":"v"},"order":{"set":{")" + key + R"(":1}},"made":{"set":{")" +
                           key + R"(":)" + std::to_string(1000 + i) + "}}}"),
                 kNow);
  }
  // Offers a write of the key made at time 1, before any recorded time, and returns what survives.
  // It comes from page q because within page p the order numbers would settle it instead of the
  // times.
  const auto older_from_q = [&](const std::string& key) {
    return times.newer_part(change_of(R"({"page":"q","set":{")" + key + R"(":"old"},"order":{"set":{")" + key +
                                      R"(":1}},"made":{"set":{")" + key + R"(":1}}})"),
                            kNow);
  };
  // The last key is still remembered with a time far above 1, so the old write is dropped and
  // nothing is left of it.
  EXPECT_TRUE(older_from_q("k" + std::to_string(PageWriteTimes::kMaxKeys + 4)).local.empty());
  // With k0 forgotten there is no time to compare against, so even a write made at 1 passes whole.
  EXPECT_EQ(older_from_q("k0").local.size(), 1u) << "the oldest key is forgotten";
}

}  // namespace
}  // namespace kivo::platform::sim
