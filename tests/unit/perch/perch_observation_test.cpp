/*
 * Feeds probe outcomes, clicks, typing and time into the controller and checks when a perch
 * starts, stays and ends. A found field needs a sign of work to start a perch, and the age of the
 * last such sign limits how long it stays. Gaps are bridged by the cached box, by a short wait in
 * note_missing_target, or by a hold; a certain absence skips the wait. Further tests cover
 * freezing on injected input, and the last group covers the rules of the loop around the
 * controller.
 */
#include <cmath>

#include "perch/rim_geometry.hpp"
#include "perch_fixture.hpp"

namespace kivo::window_perch::perch_test {
namespace {

struct Observation : ControllerFixture {
  void SetUp() override { dock(); }
  void decide(ProbeOutcome o, bool typed = false, std::optional<ScreenPoint> click = std::nullopt) {
    // Read both values before the move: arguments are evaluated in no fixed order, so o could
    // already be emptied.
    const bool probed = o.probed;
    const auto score = o.score;
    pc.observe_probe_outcome_scored(std::move(o), probed, score, now(), typed, click);
  }
};

TEST_F(Observation, AFoundFieldNeedsASignOfWork) {
  decide(found(box_target()));
  EXPECT_FALSE(pc.perched()) << "focus alone is not work";
  // A click within the widened box (22 px beside, 20 px above) is.
  decide(found(box_target()), false, ScreenPoint{300 - 22, 500 - 20});
  EXPECT_TRUE(pc.perched());
  EXPECT_EQ(pc.flight_to, (ScreenPoint{506, 328}));

  // A second controller is needed, since the first one is already perched.
  PerchController other;
  other.home = other.current = ScreenPoint{1200, 640};
  other.observe_probe_outcome_scored(found(box_target()), true, 80, now(), false, ScreenPoint{300 - 23, 500});
  EXPECT_FALSE(other.perched()) << "a click just outside the margin";
}

TEST_F(Observation, ScoresFilterTheTarget) {
  struct Case {
    std::uint8_t score;
    bool typed;
    bool grown;
    bool perches;
  };
  // The step from 44 to 45 is the lower limit for typing. Where nothing was typed, only the grown
  // rows perch, whatever the score.
  const Case cases[] = {
      {44, true, false, false},  // too weak even while typing
      {45, true, false, true},   // weak, but typing decides
      {50, false, false, false}, // weak without typing: only as a grown box
      {50, false, true, true},
      {69, false, true, true},
      {70, false, false, false}, // strong, but still no sign of work
      {70, false, true, true},   // growth is a sign of work
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "score " << int(c.score) << " typed " << c.typed << " grown " << c.grown);
    PerchController p;
    p.home = p.current = ScreenPoint{1200, 640};
    if (c.grown) p.last_input_box = BoxInWindow{InputBox{304, 896, 520, 586}, kWindow};  // top rose 20 px
    p.observe_probe_outcome_scored(found(box_target(), c.score), true, c.score, now(), c.typed, std::nullopt);
    EXPECT_EQ(p.perched(), c.perches);
  }
}

// Score 50 without typing or a click leaves growth as the only way to perch. The new box is 300 to
// 900 by 500 to 580, so a former top of 512 rose by just enough. The row with 892 and 588 moves
// two edges by 8 px each, which still counts as in place.
TEST_F(Observation, GrowthNeedsTwelvePixelsAtTheTopWithTheOtherEdgesInPlace) {
  const struct {
    InputBox before;
    bool grown;
  } cases[] = {
      {{300, 900, 512, 580}, true},   // exactly 12 px
      {{300, 900, 511, 580}, false},  // 11 px
      {{309, 900, 520, 580}, false},  // left edge moved 9 px
      {{300, 892, 520, 588}, true},   // right and bottom within 8 px
  };
  for (const auto& c : cases) {
    PerchController p;
    p.last_input_box = BoxInWindow{c.before, kWindow};
    p.observe_probe_outcome_scored(found(box_target()), true, 50, now(), false, std::nullopt);
    EXPECT_EQ(p.perched(), c.grown) << c.before.left << "," << c.before.top;
  }
  PerchController other_window;
  // The top rose by 20 px, but in window 78, so the boxes are not compared.
  other_window.last_input_box = BoxInWindow{{300, 900, 520, 580}, kWindow + 1};
  other_window.observe_probe_outcome_scored(found(box_target()), true, 50, now(), false, std::nullopt);
  EXPECT_FALSE(other_window.perched());
}

TEST_F(Observation, CachedBoxBridgesAGapRightAfterTyping) {
  perch_by_typing();
  advance(500ms);
  decide(nothing(), false);  // typed 0.5 s ago: the cached box of this window is reused
  EXPECT_TRUE(pc.perched());
  EXPECT_EQ(pc.missing_since, std::nullopt);

  // After 0.9 s without typing, or for another window, the cache does not answer.
  advance(500ms);
  decide(nothing(), false);
  EXPECT_EQ(pc.missing_since, now());
  // The copy gets fresh typing and no running wait, which leaves the other window as the only
  // reason for the cache to stay silent.
  PerchController p = pc;
  p.missing_since.reset();
  p.last_typed = now();
  p.observe_probe_outcome_scored(nothing(kWindow + 1), false, 0, now(), false, std::nullopt);
  EXPECT_EQ(p.missing_since, now());
}

// Typing on each call keeps the recency rule out of the way, so the age of the cache alone
// decides. Reusing the box at 4.5 s does not renew it, or it would not expire 1 ms later.
TEST_F(Observation, CacheLivesFourAndAHalfSeconds) {
  perch_by_typing();  // caches the box at t0
  advance(4500ms);
  decide(nothing(), true);
  EXPECT_EQ(pc.missing_since, std::nullopt) << "reused at 4.5 s";
  advance(1ms);
  decide(nothing(), true);
  EXPECT_EQ(pc.missing_since, now()) << "expired after 4.5 s";
}

TEST_F(Observation, WeakResultsAreNotCached) {
  // 60 is good enough to perch while typing, but not to remember the box; 65 is. The cache can
  // answer later without a probe, so it asks for more.
  decide(found(box_target(), 60), true);
  ASSERT_TRUE(pc.perched());
  EXPECT_FALSE(pc.cached_input_box.has_value());
  decide(found(box_target(), 65), true);
  EXPECT_TRUE(pc.cached_input_box.has_value());
}

// Here probed with score 0 and no target means that the probe looked and found no field. The clock
// stands still throughout, so the last call shows a release without the usual wait, and it clears
// the cache too.
TEST_F(Observation, CertainAbsenceReleasesUnlessHeldOrAboutAnotherWindow) {
  ProbeOutcome terminal;
  terminal.window = kWindow;
  terminal.probed = true;
  terminal.score = 0;

  perch_by_typing();
  ProbeOutcome elsewhere = terminal;
  elsewhere.window = kWindow + 5;
  decide(elsewhere);
  EXPECT_TRUE(pc.perched()) << "the probe looked at another window";
  pc.hold_until = now() + 1s;
  decide(terminal);
  EXPECT_TRUE(pc.perched()) << "a hold runs";
  pc.hold_until.reset();
  decide(terminal);
  EXPECT_FALSE(pc.perched());
  EXPECT_FALSE(pc.cached_input_box.has_value());
  EXPECT_EQ(pc.flight_to, pc.home);
}

TEST_F(Observation, ControlFocusKeepsThePerchThroughMissingResults) {
  perch_by_typing();
  // After 11 s neither the cached box nor recent typing can answer, so only the focus on the
  // control keeps the perch.
  advance(11s);
  ProbeOutcome button = nothing();
  button.focus_on_control = true;
  decide(button);  // the user clicked "send"
  EXPECT_EQ(pc.last_engagement, now());
  EXPECT_EQ(pc.control_focus_grace_until, now() + 4500ms);
  // Four steps of 1 s stay inside the 4.5 s grace, and none of them starts the wait. The 501 ms
  // that follow end it by 1 ms, and then the normal wait of 320 ms begins.
  for (int i = 0; i < 4; ++i) {
    advance(1s);
    pc.note_missing_target(now());  // the loop's probes fail meanwhile
    EXPECT_TRUE(pc.perched()) << i;
    EXPECT_EQ(pc.missing_since, std::nullopt);
  }
  advance(501ms);
  pc.note_missing_target(now());
  EXPECT_EQ(pc.missing_since, now()) << "the grace is over";
  advance(320ms);
  pc.note_missing_target(now());
  EXPECT_FALSE(pc.perched());
}

TEST_F(Observation, FocusLeavingTheControlEndsItsGrace) {
  perch_by_typing();
  ProbeOutcome button = nothing();
  button.focus_on_control = true;
  decide(button);
  advance(1s);  // past the typing recency, so the cached box does not answer
  // The grace had 3.5 s left. Focus on neither a field nor a control cancels it, and the wait
  // starts at once.
  decide(nothing());
  EXPECT_EQ(pc.control_focus_grace_until, std::nullopt);
  EXPECT_EQ(pc.missing_since, now());
}

TEST_F(Observation, ControlFocusNeverLiftsThePerch) {
  // y grows downward. A box top of 490 would give perch_y 318, above the present 328, and is
  // refused; 530 gives 358 and is followed.
  perch_by_typing();
  ProbeOutcome higher = found(box_target("Chat", 490));  // perch 10 px higher
  higher.focus_on_control = true;
  decide(higher, true);
  EXPECT_EQ(pc.target->perch_y, 328);
  ProbeOutcome lower = found(box_target("Chat", 530));
  lower.focus_on_control = true;
  decide(lower, true);
  EXPECT_EQ(pc.target->perch_y, 358);
}

// At 11 s the last work is still under the 12 s limit, so the pet waits. It stays at 319 ms and
// leaves at 320 ms.
TEST_F(Observation, MissingTargetWaitsOnlyWhileEngagementIsFresh) {
  perch_by_typing();
  advance(11s);
  pc.note_missing_target(now());
  EXPECT_TRUE(pc.perched());
  advance(319ms);
  pc.note_missing_target(now());
  EXPECT_TRUE(pc.perched());
  advance(1ms);
  pc.note_missing_target(now());
  EXPECT_FALSE(pc.perched());

  PerchController stale;
  stale.home = ScreenPoint{0, 0};
  stale.target = box_target();
  stale.last_engagement = now() - 12s;
  stale.note_missing_target(now());
  EXPECT_FALSE(stale.perched()) << "12 s without work goes home at once";
}

// The field is found both times, but finding it is not work and does not renew the engagement, so
// the perch ends at exactly 12 s.
TEST_F(Observation, EngagementExpiresAfterTwelveSecondsEvenWhenTheFieldIsFound) {
  perch_by_typing();
  advance(11999ms);
  decide(found(box_target()));
  EXPECT_TRUE(pc.perched());
  advance(1ms);
  decide(found(box_target()));
  EXPECT_FALSE(pc.perched());
}

TEST_F(Observation, ClickOnThePetBodyHoldsThePerch) {
  perch_by_typing();
  const ScreenPoint perch = pc.target->perch_point();
  decide(nothing(), false, ScreenPoint{perch.x + 10, perch.y + 100});
  EXPECT_EQ(pc.hold_until, std::nullopt) << "dx 10 misses the body";
  // 100 px right and down of the perch point hits the body and starts a 5 s hold.
  decide(nothing(), false, ScreenPoint{perch.x + 100, perch.y + 100});
  EXPECT_EQ(pc.hold_until, now() + 5s);
}

// Offsets are from the perch point. The cases mark out a body from x 34 to 152 in the upper part,
// y 42 to 91, and from x 18 to 152 below that, y 92 to 179. All these limits belong to the body.
TEST_F(Observation, PetBodyZone) {
  const ScreenPoint p{100, 100};
  const struct {
    double dx, dy;
    bool hit;
  } cases[] = {{100, 100, true}, {10, 100, false}, {34, 42, true},  {33, 60, false}, {18, 92, true},
               {18, 91, false},  {152, 179, true}, {153, 100, false}, {100, 180, false}, {100, 41, false}};
  for (const auto& c : cases)
    EXPECT_EQ(hits_pet_body(p, ScreenPoint{p.x + c.dx, p.y + c.dy}), c.hit) << c.dx << "," << c.dy;
  EXPECT_FALSE(hits_pet_body(p, ScreenPoint{std::nan(""), 200}));
}

TEST_F(Observation, StoredRimPositionPlacesANewPerch) {
  // The ratio must be in place before the perch starts. It replaces the x of the target, 348 + 0.5
  // * 496 = 596 for the anchor, and leaves the height to the box.
  pc.import_preferred_rim_ratios({{"Chat", 0.5}});
  perch_by_typing();
  // Box 300..900 (600 wide): span 348..844, ratio 0.5 puts the anchor at 596.
  EXPECT_EQ(pc.target->perch_x, 596 - kPetAnchorOffset);
  EXPECT_EQ(pc.target->perch_y, 328);
}

TEST_F(Observation, SwitchingApplicationsFliesStraightOver) {
  perch_by_typing();
  DetectedRimTarget other = box_target("Notes", 200, 88);
  other.perch_x = 100;
  // The old perch is not released first, so the flight is the 0.18 s switch and not a fresh one
  // from home.
  decide(found(other), true);
  EXPECT_EQ(pc.target->app_name, "Notes");
  EXPECT_EQ(pc.tween_duration, 0.18);
  EXPECT_EQ(pc.arc_height, -4.0);
}

TEST_F(Observation, InjectedInputFreezesPerching) {
  EXPECT_FALSE(pc.note_synthetic_agent_pulses(3, now()));
  advance(1100ms);
  EXPECT_TRUE(pc.note_synthetic_agent_pulses(1, now())) << "the fourth within 1.2 s";
  decide(found(box_target()), true);
  EXPECT_FALSE(pc.perched()) << "frozen: no perch starts";
  // Asking with 0 pulses reads the state without prolonging it: the freeze ends 2.2 s after the
  // fourth pulse.
  advance(2199ms);
  EXPECT_TRUE(pc.note_synthetic_agent_pulses(0, now()));
  advance(1ms);
  EXPECT_FALSE(pc.note_synthetic_agent_pulses(0, now()));

  // A window older than 1.2 s starts over; a real key press ends a freeze.
  pc.note_synthetic_agent_pulses(3, now());
  advance(1201ms);
  // The earlier 3 no longer count, so this pulse is the first of a new window; the 3 that follow
  // make it 4 and freeze again.
  EXPECT_FALSE(pc.note_synthetic_agent_pulses(1, now()));
  pc.note_synthetic_agent_pulses(3, now());
  ASSERT_TRUE(pc.note_synthetic_agent_pulses(0, now()));
  pc.note_real_input(now());
  EXPECT_FALSE(pc.note_synthetic_agent_pulses(0, now()));
  EXPECT_EQ(pc.last_real_input, now());
}

// 13 s without work would send the pet home, but a freeze stops changes in both directions and
// keeps the detector unasked.
TEST_F(Observation, FrozenPerchDoesNotEndEither) {
  perch_by_typing();
  advance(13s);
  pc.note_synthetic_agent_pulses(4, now());
  decide(nothing());
  pc.observe_frame(detector, foreground(), now(), false, true, true, false);
  EXPECT_TRUE(pc.perched());
  EXPECT_TRUE(detector.requests.empty());
}

TEST_F(Observation, MagicCastHoldsThePerch) {
  perch_by_typing();
  pc.set_magic_cast_active(true, now());
  EXPECT_EQ(pc.hold_until, now() + 6s);
  // 20 s outlast the 6 s hold, so from here the running cast itself protects the perch.
  advance(20s);
  ProbeOutcome terminal = nothing();
  terminal.probed = true;
  decide(terminal);  // even a certain absence waits for the cast
  pc.note_missing_target(now());
  EXPECT_TRUE(pc.perched());
  pc.set_magic_cast_active(false, now());
  EXPECT_EQ(pc.hold_until, now() + 3s);
  EXPECT_EQ(pc.cast_window_until, now() + 3500ms);
  advance(3001ms);
  pc.note_missing_target(now());
  advance(320ms);
  pc.note_missing_target(now());
  EXPECT_FALSE(pc.perched());
}

// The limit of 1.2 s is inclusive: at 1200 ms the click restores the same target and flies back,
// at 1201 ms it does not. The stored release is used up even when it comes too late.
TEST_F(Observation, PetClickRestoresARecentRelease) {
  perch_by_typing();
  const auto released = *pc.target;
  pc.release_to_home(now());
  advance(1200ms);
  pc.arm_pet_click_guard(now());
  ASSERT_TRUE(pc.perched());
  EXPECT_EQ(*pc.target, released);
  EXPECT_EQ(pc.hold_until, now() + 5s);
  EXPECT_EQ(pc.flight_to, released.perch_point());

  pc.release_to_home(now());
  advance(1201ms);
  pc.arm_pet_click_guard(now());
  EXPECT_FALSE(pc.perched()) << "too late";
  EXPECT_FALSE(pc.last_released.has_value()) << "consumed";
}

TEST_F(Observation, ResetForgetsAndReleasesUnlessSuspended) {
  perch_by_typing();
  pc.note_external_click(now(), 10, 10);
  pc.found_composer_pids = {1, 2};
  pc.set_suspended(true, now());
  pc.reset_observation(now());
  EXPECT_TRUE(pc.perched()) << "the panel protects the perch";
  EXPECT_TRUE(pc.pending_click.has_value()) << "a fresh click stays";
  EXPECT_TRUE(pc.found_composer_pids.empty());
  EXPECT_FALSE(pc.cached_input_box.has_value());
  pc.set_suspended(false, now());
  EXPECT_EQ(pc.hold_until, now() + 3s);
  // 1.481 s later the 3 s hold from leaving the panel still runs, yet the reset releases the
  // perch: a hold does not stop it, suspension does. By now the click is too old to be kept.
  advance(1481ms);
  pc.reset_observation(now());
  EXPECT_FALSE(pc.perched());
  EXPECT_FALSE(pc.pending_click.has_value());
}

TEST_F(Observation, SwitchingAutoPerchOffEndsEvenACast) {
  perch_by_typing();
  pc.set_magic_cast_active(true, now());
  pc.set_enabled(false, now());
  EXPECT_FALSE(pc.perched());
  EXPECT_FALSE(pc.magic_cast_active);
  EXPECT_EQ(pc.status(false).autoPerchEnabled, false);
  // Typing, both slow ticks and a foreground change together still cause no detection while
  // perching is off.
  pc.observe_frame(detector, foreground(), now(), true, true, true, true);
  EXPECT_TRUE(detector.requests.empty());
}

}  // namespace
}  // namespace kivo::window_perch::perch_test

namespace kivo::window_perch::perch_test {
namespace {

// Covers the calls that the loop makes between observations, again with a docked pet.
struct LoopRules : ControllerFixture {
  void SetUp() override { dock(); }
};

TEST_F(LoopRules, ReleaseIsDueAfterTwelveSecondsWithoutWorkOrHold) {
  EXPECT_FALSE(pc.release_due(now())) << "nothing held";
  perch_by_typing();
  advance(11999ms);
  EXPECT_FALSE(pc.release_due(now()));
  pc.hold_for_pointer(now());  // the pointer rests on the pet
  EXPECT_EQ(pc.hold_until, now() + 1800ms);
  // The pointer hold of 1.8 s is long over and the last work is almost 24 s old, so nothing delays
  // the release but a suspension.
  advance(12s);
  EXPECT_TRUE(pc.release_due(now()));
  pc.set_suspended(true, now());
  EXPECT_FALSE(pc.release_due(now())) << "the panel protects it";
}

TEST_F(LoopRules, TypingEngagesOnlyWhenPerchingMay) {
  pc.on_user_manual_drag(now(), 500, 500);
  advance(100ms);
  pc.note_typing_engagement(now());
  EXPECT_FALSE(pc.last_engagement.has_value()) << "quiet right after a drop";
  EXPECT_TRUE(pc.quiet_until.has_value());
  // 260 ms after the drop typing counts again, the same limit as for an outside click, and it ends
  // the quiet time.
  advance(160ms);
  pc.note_typing_engagement(now());
  EXPECT_EQ(pc.last_engagement, now());
  EXPECT_FALSE(pc.quiet_until.has_value());
  pc.set_enabled(false, now());
  advance(1s);
  pc.note_typing_engagement(now());
  EXPECT_NE(pc.last_engagement, now());
}

TEST_F(LoopRules, AbandonedRimDragBecomesFree) {
  perch_by_typing();
  pc.on_drag_move_constrained(now(), 600, 328);
  // Giving up the rim drag drops the perch and turns the movement into a native drag, so the
  // release at the same point does not perch again.
  pc.abandon_rim_drag();
  EXPECT_FALSE(pc.perched());
  EXPECT_FALSE(pc.rim_drag);
  EXPECT_TRUE(pc.native_drag);
  EXPECT_FALSE(pc.on_drag_release_constrained(now(), 600, 328).perched);
}

// Only x is passed; the height of 640 comes from docking. Home and position move together, so no
// flight is left over.
TEST_F(LoopRules, StrollMovesHomeAlongTheBottom) {
  pc.stroll_to(900);
  EXPECT_EQ(pc.home, (ScreenPoint{900, 640}));
  EXPECT_EQ(pc.position(), (ScreenPoint{900, 640}));
}

}  // namespace
}  // namespace kivo::window_perch::perch_test
