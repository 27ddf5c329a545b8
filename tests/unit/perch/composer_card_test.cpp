#include "perch/composer_card.hpp"

#include <gtest/gtest.h>

#include "ax_scene.hpp"

namespace kivo::window_perch {
namespace {

using testing::AxScene;

class ComposerCard : public ::testing::Test {
 protected:
  std::optional<ComposerSurface> snap(const platform::sim::SimAxNodePtr& input) {
    return snap_to_outer_composer_card(s.reader(), input, input->frame, kWindow);
  }
  static constexpr Rect kWindow{0, 0, 1200, 900};
  AxScene s;
  platform::sim::SimAxNodePtr window = s.app_window(40, "ChatGPT", kWindow, 5);
};

TEST_F(ComposerCard, InputLineGrowsToItsRoundedCard) {
  auto card = s.node(window, "AXGroup", {180, 760, 640, 64});
  auto line = s.node(card, "AXTextArea", {200, 770, 600, 30});
  auto surface = snap(line);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->box, (Rect{180, 760, 640, 64}));
  EXPECT_FALSE(surface->upper_tray);
}

TEST_F(ComposerCard, HugeWideningIsRefusedOnceAlreadyWidened) {
  // First card widens by 40 (> 16 beyond the input), the next would widen by 700: refused, the
  // walk goes on to a modest one.
  auto outer = s.node(window, "AXGroup", {0, 700, 1180, 190});
  auto huge = s.node(outer, "AXGroup", {0, 740, 1150, 130});
  auto card = s.node(huge, "AXGroup", {180, 760, 440, 64});
  auto line = s.node(card, "AXTextArea", {200, 770, 400, 30});
  auto surface = snap(line);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->box.x, 180);
  EXPECT_EQ(surface->box.width, 440);
}

TEST_F(ComposerCard, PopoverAndToolbarFieldsAreNoComposers) {
  auto popover = s.node(window, "AXGroup", {100, 100, 400, 300}, {"popover-content"});
  EXPECT_FALSE(snap(s.node(popover, "AXTextField", {120, 120, 300, 30})));
  auto toolbar = s.node(window, "AXToolbar", {0, 0, 1200, 40});
  EXPECT_FALSE(snap(s.node(toolbar, "AXTextField", {300, 4, 400, 32})));
  auto tall_field = s.node(toolbar, "AXTextField", {300, 0, 400, 44});
  auto surface = snap(tall_field);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->box, tall_field->frame);
}

TEST_F(ComposerCard, ConversationShellStopsTheWalkAfterTakingInTrays) {
  auto scroll = s.node(window, "AXScrollArea", {0, 40, 1200, 860});
  auto tray = s.node(scroll, "AXGroup", {200, 690, 600, 60});
  (void)tray;
  auto holder = s.node(scroll, "AXGroup", {200, 760, 600, 120});
  auto input = s.node(holder, "AXTextArea", {200, 760, 600, 120});
  auto surface = snap(input);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->box, (Rect{200, 690, 600, 190}));  // the tray, not the whole conversation
}

TEST_F(ComposerCard, StackedTraysMergeWithinTheirGap) {
  auto r = s.reader();
  auto parent = s.node(window, "AXGroup", {0, 0, 1200, 900});
  s.node(parent, "AXGroup", {200, 520, 600, 60});  // 40 above the next: not taken
  s.node(parent, "AXGroup", {200, 620, 600, 60});
  s.node(parent, "AXGroup", {200, 690, 600, 60});
  const Rect card{200, 760, 600, 100};
  EXPECT_EQ(absorb_stacked_upper_sibling_trays(r, parent, card, false, 0, 900), (Rect{200, 620, 600, 240}));

  // Button trays count only with a thumbnail, and only when narrower than the card by 170.
  auto other = s.node(window, "AXGroup", {0, 0, 1200, 900});
  s.node(other, "AXButton", {300, 690, 300, 60});
  const Rect wide_card{100, 760, 700, 100};
  EXPECT_EQ(absorb_stacked_upper_sibling_trays(r, other, wide_card, false, 0, 900), wide_card);
  auto link = s.node(other, "AXLink", {300, 690, 300, 60});
  s.node(link, "AXImage", {310, 700, 40, 40});
  EXPECT_EQ(absorb_stacked_upper_sibling_trays(r, other, wide_card, false, 0, 900), (Rect{100, 690, 700, 170}));
}

TEST_F(ComposerCard, MergeRules) {
  const Rect box{100, 500, 600, 80};
  // Not inside, not near: ignored. Inside and wide: taken. A gap beyond 28: ignored.
  EXPECT_EQ(merge_upper_trays(box, {{Rect{900, 440, 100, 50}, false}}), box);
  EXPECT_EQ(merge_upper_trays(box, {{Rect{150, 440, 260, 50}, false}}), (Rect{100, 440, 600, 140}));
  EXPECT_EQ(merge_upper_trays(box, {{Rect{150, 400, 260, 50}, false}}), box);
  // Small thumbnail row inside the card.
  EXPECT_EQ(merge_upper_trays(box, {{Rect{120, 440, 100, 50}, true}}), (Rect{100, 440, 600, 140}));
  EXPECT_EQ(merge_upper_trays(box, {{Rect{120, 440, 100, 50}, false}}), box);
}

TEST_F(ComposerCard, WholeEditorPaneIsRefusedAndHighBoxesClipped) {
  auto pane = s.node(window, "AXTextArea", {0, 60, 1200, 830});
  EXPECT_FALSE(snap(pane));
  auto high = s.node(window, "AXTextArea", {100, -50, 600, 450});
  auto surface = snap(high);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->box, (Rect{100, 0, 600, 400}));
}

TEST_F(ComposerCard, ThreadComposerUsesItsBodyGroupsAndPill) {
  auto thread = s.node(window, "AXGroup", {0, 500, 1200, 400}, {"after:h-(--thread-composer-bottom-inset)"});
  auto pill = s.node(thread, "AXGroup", {500, 640, 120, 36}, {"w-fit", "rounded-3xl"});
  (void)pill;
  auto body = s.node(thread, "AXGroup", {200, 680, 800, 120}, {"ComposerLayoutBody-main"});
  auto footer = s.node(thread, "AXGroup", {200, 800, 800, 40});
  s.node(footer, "AXGroup", {200, 800, 800, 40}, {"@container/request-card"});
  auto input = s.node(body, "AXTextArea", {220, 700, 700, 40});
  auto surface = snap(input);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->box, (Rect{200, 680, 800, 160}));
  EXPECT_EQ(surface->upper_tray, (Rect{500, 640, 120, 36}));
}

}  // namespace
}  // namespace kivo::window_perch
