#include "perch/ax_reader.hpp"

#include <gtest/gtest.h>

#include "ax_scene.hpp"
#include "perch/observation_permit.hpp"

namespace kivo::window_perch {
namespace {

using namespace std::chrono_literals;
using testing::AxScene;

TEST(AxStringConversion, LimitsRefuseRatherThanTruncate) {
  struct Case {
    std::size_t size;
    std::size_t limit;
    bool converts;
  };
  for (const Case& c : {Case{4094, kAxTextLimit, true}, Case{4095, kAxTextLimit, false}, Case{32766, 32768, true},
                        Case{32767, 32768, false}, Case{0, kAxTextLimit, true}}) {
    auto text = ax_string_to_utf8_with_limit(AxValue(std::string(c.size, 'a')), c.limit);
    EXPECT_EQ(text.has_value(), c.converts) << c.size << " / " << c.limit;
    if (text) {
      EXPECT_EQ(text->size(), c.size);
    }
  }
  // Not a text, invalid UTF-8, cut at the first NUL.
  EXPECT_FALSE(ax_string_to_utf8(AxValue(1.0)));
  EXPECT_FALSE(ax_string_to_utf8(std::nullopt));
  EXPECT_FALSE(ax_string_to_utf8(AxValue(std::string("ab\xff"))));
  EXPECT_EQ(ax_string_to_utf8(AxValue(std::string("ab\0cd", 5))), "ab");
  EXPECT_EQ(ax_string_to_utf8(AxValue(std::string("你好"))), "你好");
}

TEST(AxClassLists, StringSplitsArrayStaysWholeAndCaps) {
  EXPECT_EQ(collect_dom_classes(AxValue(std::string("  alpha   beta\u3000 "))),
            (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(collect_dom_classes(AxValue(std::vector<std::string>{"  alpha   beta "})),
            (std::vector<std::string>{"  alpha   beta "}));
  EXPECT_TRUE(collect_dom_classes(AxValue(true)).empty());

  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back("c" + std::to_string(i));
  thirty[27] = "@container/request-card";
  auto collected = collect_dom_classes(AxValue(thirty));
  EXPECT_EQ(collected.size(), 24u);
  EXPECT_EQ(std::count(collected.begin(), collected.end(), "@container/request-card"), 0);
  EXPECT_TRUE(class_list_contains(AxValue(thirty), "@container/request-card"));
  EXPECT_TRUE(class_list_contains(AxValue(std::string("a @container/request-card b")), "@container/request-card"));
  EXPECT_FALSE(class_list_contains(AxValue(std::string("@container/request-cards")), "@container/request-card"));
  EXPECT_FALSE(class_list_contains(AxValue(std::string("ProseMirror")), "prosemirror"));  // case-sensitive
}

TEST(AxReaderTest, TypedReadsAndRectangleThreshold) {
  AxScene s;
  auto w = s.app_window(10, "Notes", {0, 0, 800, 600}, 1);
  auto thin = s.node(w, "AXGroup", {0, 0, 1, 40});
  auto small = s.node(w, "AXGroup", {0, 0, 1.5, 1.5});
  thin->attributes["AXEditable"] = 1.0;  // a number, not a boolean
  small->attributes["AXEditable"] = true;
  auto r = s.reader();
  EXPECT_FALSE(r.read_rect(thin));
  EXPECT_EQ(r.read_rect(small), (Rect{0, 0, 1.5, 1.5}));
  EXPECT_FALSE(r.read_bool(thin, "AXEditable"));
  EXPECT_EQ(r.read_bool(small, "AXEditable"), true);
  EXPECT_FALSE(r.copy_attr(thin, std::string("AX\0Role", 7)));
  thin->failures["AXRole"] = platform::AxError::CannotComplete;
  EXPECT_EQ(r.role(thin), "");
}

TEST(AxReaderTest, ExpiredPermitMakesNoCallAndNoPermitIsUnbounded) {
  AxScene s;
  auto w = s.app_window(10, "Notes", {0, 0, 800, 600}, 1);
  auto r = s.reader();
  auto& clock = s.desk.clock();
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto permit = ObservationPermit::issue(generation);
  const auto before = s.desk.accessibility.calls();
  // The permit is valid when the work starts; the work then lets its deadline pass.
  auto result = permit.probe(clock, clock.now() + 10ms, [&] {
    s.desk.manual_clock()->advance(20ms);
    return std::make_tuple(r.role(w), r.read_rect(w).has_value(), r.read_elements(w, "AXChildren").size(),
                           r.application(10, 10ms) == nullptr);
  });
  EXPECT_FALSE(result);  // late results are dropped
  EXPECT_EQ(s.desk.accessibility.calls(), before);
  EXPECT_EQ(r.role(w), "AXWindow");  // no permit on this thread: unbounded
}

}  // namespace
}  // namespace kivo::window_perch
