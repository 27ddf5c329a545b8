/*
 * Follows a page's list of wanted events from the JSON it sends to the text it is handed. A report
 * is read and checked, then replaces the page's current set only if it is newer within the same
 * document or comes from a new one. The queues hold such a set for each page added to them and use
 * it to decide who gets an event. A page must be added before its report counts, and must have
 * reported before events are queued for it. Queued text waits until it is taken, and only the
 * first text to wait asks for a flush.
 */
#include <gtest/gtest.h>

#include "platform/page_listens.hpp"
#include "support/json_reader.hpp"

namespace kivo::platform {
namespace {

ListenReport report(std::string document, std::uint64_t seq, std::set<std::string, std::less<>> events) {
  return ListenReport{std::move(document), seq, std::move(events)};
}

TEST(ListenReport, ReadsTheSetAndRefusesWhatBreaksABound) {
  // The repeated name is accepted and folds into one entry of the set.
  auto ok = read_listen_report(*json::parse(R"({"document":"a-1_Z","seq":3,"events":["kivo://x","kivo://x","b"]})"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->document, "a-1_Z");
  EXPECT_EQ(ok->seq, 3u);
  EXPECT_EQ(ok->events, (std::set<std::string, std::less<>>{"b", "kivo://x"}));

  std::string many = R"({"document":"d","seq":1,"events":[)";
  // Runs to the bound inclusive, so it makes one name too many; the names differ, since repeats
  // would fold together.
  for (std::size_t i = 0; i <= kMaxListenedEvents; ++i) many += (i ? ",\"e" : "\"e") + std::to_string(i) + "\"";
  many += "]}";
  const std::string long_name(kMaxListenedNameBytes + 1, 'a');
  // Besides the shape of each field, these cover the bounds: a document id and an event name one
  // byte too long, and the list with one event too many.
  const std::string refused[] = {
      R"([])",
      R"({"seq":1,"events":[]})",
      R"({"document":"","seq":1,"events":[]})",
      R"({"document":"a b","seq":1,"events":[]})",
      R"({"document":")" + std::string(kMaxDocumentIdBytes + 1, 'd') + R"(","seq":1,"events":[]})",
      R"({"document":"d","seq":-1,"events":[]})",
      R"({"document":"d","seq":1.5,"events":[]})",
      R"({"document":"d","seq":"1","events":[]})",
      R"({"document":"d","seq":1})",
      R"({"document":"d","seq":1,"events":"kivo://x"})",
      R"({"document":"d","seq":1,"events":["has space"]})",
      R"({"document":"d","seq":1,"events":[""]})",
      R"({"document":"d","seq":1,"events":[7]})",
      R"({"document":"d","seq":1,"events":[")" + long_name + R"("]})",
      many,
  };
  for (const auto& text : refused) {
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_FALSE(read_listen_report(*parsed).ok()) << text.substr(0, 120);
  }
}

TEST(PageListens, TakesNewerReportsAndAnyFromANewDocument) {
  PageListens page;
  EXPECT_FALSE(page.wants("a"));
  EXPECT_TRUE(page.apply(report("d1", 2, {"a"})));
  EXPECT_FALSE(page.apply(report("d1", 1, {"b"})));  // arrived late
  // An equal number is refused as well, and a refused report leaves the set as it was.
  EXPECT_FALSE(page.apply(report("d1", 2, {"b"})));
  EXPECT_TRUE(page.wants("a"));
  EXPECT_FALSE(page.wants("b"));
  // The page reloaded: its new document counts from one again.
  EXPECT_TRUE(page.apply(report("d2", 1, {"b"})));
  EXPECT_FALSE(page.wants("a"));
  EXPECT_TRUE(page.wants("b"));
  // An empty set is a valid report: it is how a page stops listening.
  EXPECT_TRUE(page.apply(report("d2", 2, {})));
  EXPECT_FALSE(page.wants("b"));
}

TEST(PageEventQueues, QueuesOnlyForListeningPagesInOrderAndAsksForOneFlush) {
  PageEventQueues queues;
  queues.add_page("pet");
  queues.add_page("optimizer");
  EXPECT_FALSE(queues.report("nobody", report("d", 1, {"a"})));
  ASSERT_TRUE(queues.report("pet", report("p", 1, {"a", "b"})));
  ASSERT_TRUE(queues.report("optimizer", report("o", 1, {"b"})));

  int renders = 0;
  // Returns a function that counts its own calls, so the test can see whether text was made at
  // all. The text is captured by copy because the parameter is gone by the time the function runs.
  auto render = [&renders](std::string text) {
    return [&renders, text] {
      ++renders;
      return text;
    };
  };
  EXPECT_FALSE(queues.queue("", "c", render("c;")));  // nobody listens: nothing to flush
  EXPECT_EQ(renders, 0);
  EXPECT_TRUE(queues.queue("", "a", render("a1;")));
  EXPECT_FALSE(queues.queue("", "b", render("b1;")));  // a flush is already due
  // The optimizer listens only for b, so this is dropped without being rendered, although the pet
  // page wants a.
  EXPECT_FALSE(queues.queue("optimizer", "a", render("a2;")));
  EXPECT_FALSE(queues.queue("pet", "b", render("b2;")));
  // a1, b1 and b2; b1 went to both pages but was rendered once, while c and a2 were not rendered.
  EXPECT_EQ(renders, 3);  // once per event that some page takes, however many pages take it

  auto batches = queues.take();
  ASSERT_EQ(batches.size(), 2u);
  // Pages come out in name order, not the order they were added, and each one's texts are joined
  // in the order queued.
  EXPECT_EQ(batches[0], (std::pair<std::string, std::string>{"optimizer", "b1;"}));
  EXPECT_EQ(batches[1], (std::pair<std::string, std::string>{"pet", "a1;b1;b2;"}));
  EXPECT_TRUE(queues.take().empty());
  // After a flush the next event asks for a new one.
  EXPECT_TRUE(queues.queue("", "b", render("b3;")));
}

}  // namespace
}  // namespace kivo::platform
