// Candidate scoring and the perch point built from a surface.
#include <gtest/gtest.h>

#include <cmath>

#include "perch/candidate_scoring.hpp"
#include "perch/surface_target.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace kivo::window_perch {
namespace {

using platform::Rect;

// Builds a box at left 100 and top 500 in a 1200 by 800 window. Click and climb signals keep their
// defaults, so tests set them afterwards where they matter.
InputCandidateSignals signals(double w, double h, bool focused, CandidateOrigin origin, std::uint8_t caret) {
  InputCandidateSignals s;
  s.box = InputBox{100, 100 + w, 500, 500 + h};
  s.window_width = 1200;
  s.window_height = 800;
  s.focused = focused;
  s.origin = origin;
  s.caret = caret;
  return s;
}

// The candidate carries only its signals. Its ime_composing flag starts false, and the tie tests
// set it to tell otherwise equal entries apart.
InputCandidate candidate(InputCandidateSignals s) { return InputCandidate{nullptr, ComposerSurface{}, false, s}; }

TEST(CandidateScoring, ScoresOfTheTypicalCandidates) {
  // The expected values in this test break 97 down as 50 for the focused origin, 14 for focus, 25
  // for caret 3 and 8 for the shape.
  EXPECT_EQ(score_input_candidate(signals(600, 80, true, CandidateOrigin::Focused, 3)), 97);
  EXPECT_EQ(score_input_candidate(signals(600, 80, false, CandidateOrigin::Subtree, 0)), 46);
  auto outside = signals(600, 80, false, CandidateOrigin::Subtree, 0);
  // A click that misses the box costs 18, 46 - 18 = 28, which is too low to be returned.
  outside.click_present = true;
  EXPECT_FALSE(score_input_candidate(outside));  // 28
  auto climbed = signals(600, 80, true, CandidateOrigin::Focused, 1);
  climbed.climbed_host = 1;
  EXPECT_EQ(score_input_candidate(climbed), 64 + 10 + 8 + 8);
  // Shape bonus bounds and the hard rejections.
  EXPECT_EQ(score_input_candidate(signals(600, 440, false, CandidateOrigin::Focused, 0)), 58);
  // One pixel more height loses the shape bonus of 8, so 58 falls to 50.
  EXPECT_EQ(score_input_candidate(signals(600, 441, false, CandidateOrigin::Focused, 0)), 50);
  EXPECT_FALSE(score_input_candidate(signals(35.9, 80, true, CandidateOrigin::Focused, 3)));
  EXPECT_FALSE(score_input_candidate(signals(600, 13.9, true, CandidateOrigin::Focused, 3)));
  // Comparisons with NaN are false, so a plain minimum width check would let this box through.
  EXPECT_FALSE(score_input_candidate(signals(NAN, 80, true, CandidateOrigin::Focused, 3)));
  InputCandidateSignals no_box;
  EXPECT_FALSE(score_input_candidate(no_box));
  // The whole window without a caret loses 35.
  auto full = signals(1000, 700, true, CandidateOrigin::Focused, 0);
  full.window_width = 1000;
  // 50 + 14 - 35 = 29 is rejected. With caret 1 the penalty goes and 10 is added: 50 + 14 + 10 =
  // 74.
  EXPECT_FALSE(score_input_candidate(full));  // 29
  full.caret = 1;
  EXPECT_EQ(score_input_candidate(full), 74);  // a caret lifts the penalty
}

TEST(CandidateScoring, ClickModeAndTieBreaks) {
  auto under_click = signals(600, 80, false, CandidateOrigin::Click, 0);
  under_click.click_present = under_click.click_inside = true;
  auto focused = signals(600, 80, true, CandidateOrigin::Focused, 3);
  focused.click_present = true;
  EXPECT_EQ(score_input_candidate(under_click), 72);
  EXPECT_EQ(score_input_candidate(focused), 79);
  // Once there is a click, the candidate under it wins even against a higher score, here 72 over
  // 79. The order of the list does not help it, as it comes second.
  auto pick = select_best_input_candidate({candidate(focused), candidate(under_click)});
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->score, 72);

  // Equal scores and equal origins keep the earlier.
  auto a = signals(600, 80, true, CandidateOrigin::Focused, 3);
  std::vector<InputCandidate> same{candidate(a), candidate(a)};
  same[0].ime_composing = true;
  EXPECT_TRUE(select_best_input_candidate(std::move(same))->ime_composing);
  EXPECT_FALSE(select_best_input_candidate({}));
}

// Equal scores: origin 2 ranks over origin 0.
TEST(CandidateScoring, TieBreakRankPicksTheClickCandidate) {
  auto a = signals(600, 80, true, CandidateOrigin::Focused, 3);
  auto b = signals(600, 80, true, CandidateOrigin::Click, 3);
  // The click candidate is second on purpose: if only the order decided, the earlier one would
  // win.
  std::vector<InputCandidate> list{candidate(a), candidate(b)};
  list[1].ime_composing = true;  // marks which one won
  EXPECT_TRUE(select_best_input_candidate(std::move(list))->ime_composing);
}

// place() reads ime and previous on each call, so a test sets them before placing. The window is
// always 1440 by 900 and numbered 3, which previous has to match for the hold to apply.
class Placement : public ::testing::Test {
 protected:
  std::optional<DetectedRimTarget> place(Rect box, bool top_fallback = false, std::optional<Rect> tray = std::nullopt) {
    SurfaceTargetRequest req;
    req.window_number = 3;
    req.app_name = "Claude";
    req.window_bounds = Rect{0, 0, 1440, 900};
    req.top_fallback = top_fallback;
    req.ime_composing = ime;
    req.previous_box = previous;
    return build_surface_target(desk.workspace, ComposerSurface{tray, box}, req);
  }
  platform::sim::SimDesktop desk;
  bool ime = false;
  std::optional<BoxInWindow> previous;
};

TEST_F(Placement, AnchorMargins) {
  struct Case {
    double left, width, perch_x;
  };
  // perch_x is the anchor less 94. For the box 100..900 the anchor is 644, giving 550; for 0..100
  // it is 56, giving -38, so a perch may start left of the screen.
  for (const Case& c : {Case{100, 200, 122}, Case{100, 800, 550}, Case{0, 100, -38}, Case{100, 280, 240 - 94}}) {
    auto t = place({c.left, 500, c.width, 60});
    ASSERT_TRUE(t) << c.width;
    EXPECT_NEAR(t->perch_x, c.perch_x, 1e-9) << c.width;
    EXPECT_EQ(t->perch_y, 500 - 180);
    EXPECT_EQ(t->source, RimSource::InputBox);
  }
}

TEST_F(Placement, RoomAboveSidesAndTopFallback) {
  auto on_top = place({100, 208, 200, 60});
  ASSERT_TRUE(on_top);
  EXPECT_EQ(on_top->source, RimSource::InputBox);
  EXPECT_EQ(on_top->perch_y, 28);
  // At top 208 the perch y is 208 - 180 = 28, the highest allowed. At 207 it would be 27, so the
  // pet moves to the box's right side.
  auto right_side = place({100, 207, 200, 60});
  ASSERT_TRUE(right_side);
  EXPECT_EQ(right_side->source, RimSource::SideRim);
  EXPECT_EQ(right_side->perch_x, 300 - 22);
  EXPECT_EQ(right_side->perch_y, 165);
  // This box ends at the window's right edge, 1440, so the pet goes to its left instead.
  auto left_side = place({1300, 60, 140, 60});
  ASSERT_TRUE(left_side);
  EXPECT_EQ(left_side->perch_x, 1300 - 158);
  EXPECT_EQ(left_side->perch_y, 32);
  EXPECT_EQ(left_side->box, (InputBox{1300, 1440, 60, 120}));

  // The box spans the full width and starts at 40, which leaves no room above it or beside it.
  // Only with top_fallback does it get a perch, at the highest y of 28.
  EXPECT_FALSE(place({0, 40, 1440, 222}));
  auto fallback = place({0, 40, 1440, 222}, true);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->source, RimSource::InputBox);
  EXPECT_EQ(fallback->perch_y, 28);
  EXPECT_FALSE(place({0, 40, 1440, 221}, true));  // bottom 261 < 262
  EXPECT_FALSE(place({2000, 500, 200, 60}));       // on no display
  EXPECT_FALSE(place({NAN, 500, 200, 60}));
}

TEST_F(Placement, ImeHoldKeepsThePreviousTop) {
  previous = BoxInWindow{InputBox{100, 700, 500, 560}, 3};
  ime = true;
  // The top rose by 20 while composing and the bottom moved by just 1, from 560 to 561, so the old
  // top of 500 is kept and the pet does not bob with the text.
  EXPECT_EQ(place({103, 480, 600, 81})->box->top, 500);
  EXPECT_EQ(place({103, 460, 600, 101})->box->top, 460);  // rose 40: beyond the hold
  ime = false;
  EXPECT_EQ(place({103, 480, 600, 81})->box->top, 480);
}

TEST_F(Placement, UpperTrayMovesTheAnchor) {
  // Wide box 100..900: anchor 644, hi 760.
  auto right_of_tray = place({100, 500, 800, 60}, false, Rect{560, 450, 100, 40});
  // The tray 560..660 covers the anchor at 644. Moving past its right end gives 660 + 78 = 738,
  // still within 760.
  EXPECT_EQ(right_of_tray->perch_x, 660 + 78 - 94);
  auto left_of_tray = place({100, 500, 800, 60}, false, Rect{600, 450, 200, 40});
  // To the right, 800 + 78 = 878 would pass 760, so the anchor goes left of the tray, 600 - 50 =
  // 550.
  EXPECT_EQ(left_of_tray->perch_x, 550 - 94);
  // No room on either side: the pet sits on the tray, the box keeps its own top.
  auto on_tray = place({100, 500, 800, 60}, false, Rect{150, 450, 700, 40});
  // The tray 150..850 leaves neither side usable, so the anchor is its centre, (150 + 850) / 2 =
  // 500, and y is measured from the tray's top.
  EXPECT_EQ(on_tray->perch_x, 500 - 94);
  EXPECT_EQ(on_tray->perch_y, 450 - 180);
  EXPECT_EQ(on_tray->box->top, 500);
}

}  // namespace
}  // namespace kivo::window_perch
