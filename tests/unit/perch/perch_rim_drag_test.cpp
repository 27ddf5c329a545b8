/*
 * Drives a perched pet through constrained drags and checks where it ends up. A move near the rim
 * slides the pet along the box's span and stores the place as a ratio per application. A move past
 * the limits tears it off, but the old target is kept so that a drop close by perches it again. A
 * release ends the drag either as a perch or as a new home. The last tests check how stored ratios
 * are reused, imported and pruned.
 */
#include <cmath>

#include "perch/rim_geometry.hpp"
#include "perch_fixture.hpp"

namespace kivo::window_perch::perch_test {
namespace {

// Tests on this fixture start from a pet that SetUp has already perched, so a single move() at the
// fixture's current time can begin a slide or a tear.
struct RimDrag : ControllerFixture {
  void SetUp() override {
    dock();
    perch_by_typing();  // box 300..900, perch (506, 328)
  }
  RimDragMove move(double x, double y) { return pc.on_drag_move_constrained(now(), x, y); }
};

TEST(RimSpanGeometry, SpansAndRatios) {
  const RimSpan narrow = rim_span(InputBox{100, 200, 0, 40});
  EXPECT_EQ(narrow.low, 150);
  EXPECT_EQ(narrow.high, 150);
  // The box is only 100 wide, so both ends of the span meet at its centre, (100 + 200) / 2 = 150.
  // A span of zero length has to give 0, because dividing by high - low would divide by zero.
  EXPECT_EQ(rim_ratio(narrow, 900), 0);
  const RimSpan wide = rim_span(InputBox{100, 500, 0, 40});
  EXPECT_EQ(wide.low, 148);
  EXPECT_EQ(wide.high, 444);
  // The ratio is the share of the span from its low end: (296 - 148) / (444 - 148) = 0.5.
  // rim_anchor reverses this, 148 + 0.5 * 296 = 296, and clamps the ratio, so 7 lands on the high
  // end.
  EXPECT_EQ(rim_ratio(wide, 296), 0.5);
  EXPECT_EQ(rim_anchor(wide, 0.5), 296);
  EXPECT_EQ(rim_anchor(wide, 7), 444);
  const RimSpan medium = rim_span(InputBox{0, 200, 0, 40});  // under 280: 44 and 48
  EXPECT_EQ(medium.low, 44);
  EXPECT_EQ(medium.high, 152);
}

TEST_F(RimDrag, SlidesAlongTheRimAndRemembersThePlace) {
  auto first = move(600, 328);
  EXPECT_TRUE(first.on_rim);
  EXPECT_TRUE(first.rim_started);
  EXPECT_FALSE(first.free);
  EXPECT_EQ(first.x, 600);
  auto second = move(650, 378);  // 50 px down: stays on the rim, y follows by 9 px
  EXPECT_TRUE(second.on_rim);
  EXPECT_FALSE(second.rim_started);
  EXPECT_DOUBLE_EQ(second.y, 337);
  EXPECT_EQ(pc.target->perch_y, 328) << "the perch y itself stays";
  // Far right: clamped to the span's end (844), ratio 1.
  auto clamped = move(1000, 328);
  // The clamp works on the anchor, x + kPetAnchorOffset, so the returned x is the span's end less
  // that offset.
  EXPECT_EQ(clamped.x, 844 - kPetAnchorOffset);
  EXPECT_EQ(pc.preferred_rim_ratios.at("Chat"), 1.0);
  EXPECT_EQ(pc.last_engagement, now());
}

TEST_F(RimDrag, TearsOffBeyondItsLimits) {
  // Downwards the limit lies between 56 and 60 px. Sideways the anchor counts, not x: an anchor at
  // 300 - 220 = 80 holds on, while 79 on the left and 1121 on the right tear off.
  const struct {
    double x, y;
    bool torn;
  } cases[] = {
      {506, 328 + 56, false},
      {506, 328 + 60, true},
      {300 - 220 - kPetAnchorOffset, 328, false},
      {300 - 221 - kPetAnchorOffset, 328, true},
      {900 + 221 - kPetAnchorOffset, 328, true},
  };
  for (const auto& c : cases) {
    // Each case works on its own copy, since a tear ends the perch and would spoil the next case.
    PerchController p = pc;
    auto r = p.on_drag_move_constrained(now(), c.x, c.y);
    EXPECT_EQ(r.free, c.torn) << c.x << "," << c.y;
    EXPECT_EQ(p.perched(), !c.torn);
    if (c.torn) {
      // Once torn off, the pet takes the raw drag position, with no clamp to the span and no
      // damping of y.
      EXPECT_EQ(r, (RimDragMove{c.x, c.y, false, false, true}));
      EXPECT_TRUE(p.rim_drag_target.has_value());
      EXPECT_FALSE(p.rim_drag) << "a torn-off drag is free";
    }
  }
}

TEST_F(RimDrag, ReleaseAfterARimSlideReperchesWithASpring) {
  move(600, 328);
  move(620, 360);
  // The release keeps the slid x of 620 but gives up the 32 px pull: once settled, the pet is back
  // at the perch y of 328.
  auto r = pc.on_drag_release_constrained(now(), 620, 360);
  EXPECT_TRUE(r.perched);
  EXPECT_TRUE(pc.spring_mode);
  EXPECT_EQ(pc.spring_y_stiffness, 54.0);
  EXPECT_EQ(pc.hold_until, now() + 4s);
  EXPECT_FALSE(pc.native_drag);
  settle();
  EXPECT_EQ(pc.position(), (ScreenPoint{620, 328}));
}

TEST_F(RimDrag, TornOffPetReperchesWhenDroppedNearItsRim) {
  move(506, 328 + 100);  // torn off
  move(700, 500);
  auto r = pc.on_drag_release_constrained(now(), 520, 328 - 30);  // 30 px above, inside the box
  EXPECT_TRUE(r.perched) << "the torn-off target is the candidate right away";
  EXPECT_EQ(r.x, 520);
  EXPECT_EQ(pc.target->perch_x, 520);
  EXPECT_EQ(pc.hold_until, now() + 4s);
  EXPECT_TRUE(pc.spring_mode);
}

TEST_F(RimDrag, DropFarFromTheRimBecomesHomeWithQuiet) {
  move(506, 328 + 100);
  // A drop 40 px above the perch y is too far, while 30 px in the test before still perched. The
  // drop point, 328 - 40 = 288, becomes the home, and the kept target is dropped with it.
  auto r = pc.on_drag_release_constrained(now(), 520, 328 - 40);
  EXPECT_FALSE(r.perched);
  EXPECT_EQ(pc.home, (ScreenPoint{520, 288}));
  EXPECT_EQ(pc.quiet_until, now() + 1200ms);
  EXPECT_FALSE(pc.rim_drag_target.has_value());
}

TEST_F(RimDrag, ReleaseNearARecentlyLeftFieldReperches) {
  pc.release_to_home(now());
  settle();
  advance(2s);
  pc.on_drag_move_constrained(now(), 900, 600);  // a free drag from home
  EXPECT_FALSE(pc.last_released.has_value()) << "a drag start forgets the last release";
  PerchController fresh;
  fresh.home = fresh.current = ScreenPoint{1200, 640};
  fresh.last_released = box_target();
  fresh.released_at = now() - 3s;
  EXPECT_TRUE(fresh.on_drag_release_constrained(now(), 500, 330).perched);
  fresh.last_released = box_target();
  // A release 3000 ms ago still counts and one 3001 ms ago does not, so the limit includes its
  // end.
  fresh.released_at = now() - 3001ms;
  EXPECT_FALSE(fresh.on_drag_release_constrained(now(), 500, 330).perched);
}

TEST_F(RimDrag, AStaleRimMarkNeverActsOnALaterRelease) {
  move(600, 328);
  ASSERT_TRUE(pc.rim_drag);
  // The page starts a drag of its own, then the hand drops the pet somewhere else.
  pc.begin_drag();
  // If the mark outlived begin_drag, the release below could be taken for the end of a slide and
  // perch the pet instead of making (100, 100) its home.
  EXPECT_FALSE(pc.rim_drag);
  auto r = pc.on_drag_release_constrained(now(), 100, 100);
  EXPECT_FALSE(r.perched);
  EXPECT_EQ(pc.home, (ScreenPoint{100, 100}));

  perch_by_typing();
  move(600, 328);
  pc.on_user_manual_drag(now(), 50, 50);
  EXPECT_FALSE(pc.rim_drag);
}

TEST_F(RimDrag, ASideRimTargetNeverSlides) {
  // The same move slides when the source is an input box; here it goes free at once.
  pc.target->source = RimSource::SideRim;
  auto r = move(600, 328);
  EXPECT_TRUE(r.free);
  EXPECT_FALSE(pc.perched());
}

TEST_F(RimDrag, NarrowBoxKeepsThePetCentred) {
  PerchController p;
  p.target = box_target();
  p.target->box = InputBox{400, 500, 500, 540};
  // The anchor is at 200, which is 200 px left of the box and within the 220 px limit. The 100 px
  // box has a one-point span at 450, so the pet stays there and the ratio is 0.
  auto r = p.on_drag_move_constrained(now(), 200 - kPetAnchorOffset, p.target->perch_y);  // far left, not torn
  EXPECT_TRUE(r.on_rim);
  EXPECT_EQ(r.x, 450 - kPetAnchorOffset);
  EXPECT_EQ(p.preferred_rim_ratios.at("Chat"), 0.0);
}

TEST_F(RimDrag, StoredPositionIsReusedOnTheNextPerch) {
  move(700, 328);
  pc.on_drag_release_constrained(now(), 700, 328);
  const double ratio = pc.preferred_rim_ratios.at("Chat");
  pc.release_to_home(now());
  settle();
  advance(10s);
  // The probe reports the detected place, yet the pet goes to 700: the stored ratio is turned back
  // into an anchor on the span and takes precedence.
  pc.observe_probe_outcome_scored(found(box_target()), true, 80, now(), true, std::nullopt);
  EXPECT_EQ(pc.target->perch_x, 700);
  EXPECT_DOUBLE_EQ(rim_ratio(rim_span(*box_target().box), 700 + kPetAnchorOffset), ratio);
}

TEST(RimRatios, ImportKeepsOnlyUsableEntries) {
  PerchController p;
  p.import_preferred_rim_ratios({{"Keep", 0.2}, {"Other", 0.4}});
  // A second import merges into the first, so "Other" survives and "Keep" is overwritten. Blank
  // names and NaN are dropped, while 1.7 and -1 are clamped to 1 and 0.
  p.import_preferred_rim_ratios({{" \t", 0.3}, {"Big", 1.7}, {"NaN", std::nan("")}, {"Keep", -1}});
  EXPECT_EQ(p.preferred_rim_ratios, (std::map<std::string, double>{{"Big", 1.0}, {"Keep", 0.0}, {"Other", 0.4}}));
}

TEST(RimRatios, KeptPositionsAreTheMostRecentlyUsed) {
  PerchController p;
  std::map<std::string, double> stored;
  // The names run from app100 to app163, so alphabetical order equals numeric order.
  for (int i = 0; i < 64; ++i) stored["app" + std::to_string(100 + i)] = 0.5;
  p.import_preferred_rim_ratios(stored);
  // A new application used now: it is kept, and the alphabetically last of the old ones goes.
  DetectedRimTarget t = box_target("zzz-new");
  p.target = t;
  p.on_drag_move_constrained(support::Instant{}, 506, t.perch_y);
  auto kept = p.recent_rim_ratios();
  EXPECT_EQ(kept.size(), 64u);
  EXPECT_TRUE(kept.count("zzz-new"));
  EXPECT_TRUE(kept.count("app100"));
  EXPECT_FALSE(kept.count("app163"));
  // Perching again on an old application refreshes its place.
  p.target = box_target("app163");
  // With both flags cleared, the next move counts as the start of a new rim drag for app163.
  p.native_drag = false;
  p.rim_drag = false;
  p.on_drag_move_constrained(support::Instant{}, 506, t.perch_y);
  kept = p.recent_rim_ratios();
  EXPECT_TRUE(kept.count("app163"));
  // The count stays limited, so bringing app163 back pushes out app162, the last of the old names
  // not used since.
  EXPECT_FALSE(kept.count("app162"));
}

}  // namespace
}  // namespace kivo::window_perch::perch_test
