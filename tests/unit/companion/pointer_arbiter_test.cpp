// The pet's pointer arbiter, drag velocity, stroll and gaze on an injected clock.
#include <gtest/gtest.h>

#include "companion/cursor_gaze.hpp"
#include "companion/desktop_stroll.hpp"
#include "companion/pointer_arbiter.hpp"
#include "companion/tick_clock.hpp"

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;
using K = ArbiterOutcomeKind;

// The cases come in pairs on either side of an edge. At x 100 the body starts at y 22, or at 42
// when perched. At x 20, outside the narrower upper part, it starts only at 90, or at 92 when
// perched.
TEST(PetHitAreas, BodyAndBubbleEdges) {
  struct Case {
    double dx, dy;
    bool perched, body;
  };
  const Case cases[] = {
      {100, 22, false, true}, {100, 21.9, false, false}, {20, 89, false, false}, {20, 90, false, true},
      {100, 42, true, true},  {100, 41, true, false},     {20, 91, true, false}, {20, 92, true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(in_pet_body(c.dx, c.dy, c.perched), c.body) << c.dx << "," << c.dy;
  EXPECT_TRUE(in_pet_bubble(8, 2, false));
  EXPECT_FALSE(in_pet_bubble(8, 2, true));
  EXPECT_FALSE(in_pet_window(181, 10));
}

// Feeds the arbiter one pointer sample at a time, given as an offset from the pet's corner. The
// pet itself stays at (1000, 600): positions the arbiter returns are checked but not applied, so
// later offsets keep their meaning.
struct ArbiterFixture : ::testing::Test {
  support::ManualClock clock;
  NativePetPointerArbiter arbiter;
  PressGate gate;
  PetPoint pet{1000, 600};
  bool perched = false;
  bool bubble = false;

  ArbiterOutcome at(double dx, double dy, bool left, bool right = false, bool option = false) {
    ArbiterStep s;
    // `left` is passed twice, as the button being down and as the press being made by hand, so
    // these presses are all real ones.
    s.pointer = PointerSnapshot{pet.x + dx, pet.y + dy, left, left, right, option};
    s.pet = pet;
    s.now = clock.now();
    s.perched = perched;
    s.bubble_shown = bubble;
    return arbiter.step_with_magic_bubble(s, gate);
  }
};

TEST_F(ArbiterFixture, DragThresholdsSeparateClicksFromDrags) {
  struct Case {
    double travel;
    bool perched;
    K release;
  };
  // The limit itself is still a click: 5.5 px normally and 6.5 px when perched. The same arbiter
  // runs all the rows, so each release must leave it ready for a new press.
  const Case cases[] = {{5.5, false, K::Click}, {5.6, false, K::DragReleased}, {6.5, true, K::Click}, {6.6, true, K::DragReleased}};
  for (const auto& c : cases) {
    perched = c.perched;
    ASSERT_EQ(at(100, 100, true).kind, K::PressBegan);
    // A sample with the button still down at the far point, so the travel is seen before the
    // release.
    at(100 + c.travel, 100, true);
    const auto released = at(100 + c.travel, 100, false);
    EXPECT_EQ(released.kind, c.release) << c.travel;
    if (c.release == K::DragReleased) {
      // Pressed at offset 100 and released at 100 + travel, so the pet has moved by exactly the
      // travel.
      EXPECT_NEAR(released.position.x, pet.x + c.travel, 1e-9) << "the pet keeps its grip point";
      EXPECT_EQ(released.position.y, pet.y);
    }
  }
}

TEST_F(ArbiterFixture, ClickWindowOptionTouchAndQuickMenu) {
  at(100, 100, true);
  clock.advance(1600ms);
  EXPECT_EQ(at(100, 100, false).kind, K::Click);
  at(100, 100, true);
  clock.advance(1610ms);
  EXPECT_EQ(at(100, 100, false).kind, K::Nothing) << "held too long for a click";

  at(40, 150, true);
  // Neither the press nor the release has Option, only this sample between them, so the arbiter
  // must remember it until the release.
  at(40, 150, true, false, true);  // Option at any moment of the press
  const auto touch = at(40, 150, false);
  EXPECT_EQ(touch.kind, K::Touch);
  EXPECT_EQ(touch.press_offset, (PetPoint{40, 150}));

  at(100, 100, false, true);
  clock.advance(339ms);
  EXPECT_EQ(at(100, 100, false, true).kind, K::Held);
  // 339 + 1 ms: the menu opens at exactly 340 ms, while the button is still down.
  clock.advance(1ms);
  EXPECT_EQ(at(100, 100, false, true).kind, K::QuickMenu);
  EXPECT_EQ(at(100, 100, false, false).kind, K::Nothing) << "the release does nothing more";

  bubble = true;
  // y 20 is above the body's top edge at 22, so this press can only belong to the bubble.
  at(90, 20, true);
  EXPECT_EQ(at(90, 20, false).kind, K::BubbleClick);
  at(90, 20, false, true);
  EXPECT_EQ(at(90, 20, false, false).kind, K::Touch) << "a right click on the bubble is a touch";
}

TEST_F(ArbiterFixture, PressesUnderThePanelOrAnotherWindowDoNothing) {
  gate.covered_by_panel = [](double, double) { return true; };
  EXPECT_EQ(at(100, 100, true).kind, K::Nothing);
  // A refused press must not be remembered, or this release would become a click.
  EXPECT_EQ(at(100, 100, false).kind, K::Nothing);
  gate.covered_by_panel = [](double, double) { return false; };
  gate.pet_unoccluded = [](double, double) { return false; };
  EXPECT_EQ(at(100, 100, true).kind, K::Nothing);
  // Lets go first, so that the next sample is a new press.
  at(100, 100, false);
  EXPECT_EQ(at(5, 5, true).kind, K::Nothing) << "outside the body";
}

TEST(DragVelocity, StartsSmoothsClampsThrottlesAndLands) {
  support::ManualClock clock;
  DragVelocityTracker t;
  auto started = t.on_drag_move_with_mode(0, 0, clock.now(), false);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->phase, DragPhase::Started);
  clock.advance(10ms);
  // Only the payload is held back. The sample itself counts: 100 px in 10 ms is 10000 px/s,
  // clamped to 2600, which makes the smoothed speed 0.42 * 2600 = 1092.
  EXPECT_FALSE(t.on_drag_move_with_mode(100, 0, clock.now(), false)) << "within 20 ms of the last payload";
  clock.advance(2ms);
  EXPECT_FALSE(t.on_drag_move_with_mode(500, 0, clock.now(), false)) << "samples closer than 4 ms change nothing";
  clock.advance(8ms);
  // 20 ms after the first payload, so one is due. The pointer is still at 100, as in the last
  // sample that counted, so the speed decays to 0.58 * 1092 = 633.36. The 500 sent in between must
  // leave no trace.
  auto moving = t.on_drag_move_with_mode(100, 0, clock.now(), false);
  ASSERT_TRUE(moving);
  // 10 px/ms is clamped to 2600 px/s, then a still sample decays it.
  EXPECT_DOUBLE_EQ(moving->vx, 0.58 * 0.42 * 2600);
  // Only 5 ms after the last payload, so the 20 ms throttle would hold this one back if the mode
  // had not changed.
  clock.advance(5ms);
  auto sliding = t.on_drag_move_with_mode(100, 0, clock.now(), true);
  ASSERT_TRUE(sliding) << "a mode change is sent at once";
  EXPECT_TRUE(sliding->rail_sliding);
  auto landed = t.land(true);
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->phase, DragPhase::Landed);
  EXPECT_TRUE(landed->rail_sliding);
  // The first land() ended the drag, so there is nothing left to land.
  EXPECT_FALSE(t.land(false));
}

TEST(DesktopStroll, EligibilityWindowAndNarrowBounds) {
  StrollConditions c;
  c.sensing = c.pet_on_screen = c.sensor_idle = true;
  // Both ends of the idle window belong to it: 18 s and 82 s are eligible, one millisecond over 82
  // s is not.
  c.idle_ms = 18'000;
  EXPECT_TRUE(stroll_eligible(c));
  c.idle_ms = 82'000;
  EXPECT_TRUE(stroll_eligible(c));
  c.idle_ms = 82'001;
  EXPECT_FALSE(stroll_eligible(c));

  support::ManualClock clock;
  DesktopStrollController narrow;
  // The bounds 100 and 171 leave 71 px, less than the 76 px a walk covers in the next test. 200 s
  // is far beyond the 24 s wait, so it is the room and not the time that prevents the walk.
  for (int i = 0; i < 200; ++i) {
    clock.advance(1s);
    EXPECT_FALSE(narrow.step(true, 0.008, 100, 100, 171, clock.now()).payload);
  }
}

TEST(DesktopStroll, WalksAfter24sArrivesAndPausesAfterAnInterruption) {
  support::ManualClock clock;
  DesktopStrollController s;
  // The first step only starts the 24 s wait.
  EXPECT_FALSE(s.step(true, 0.1, 120, 100, 1200, clock.now()).payload);
  clock.advance(24s);
  auto began = s.step(true, 0.1, 120, 100, 1200, clock.now());
  ASSERT_TRUE(began.payload);
  EXPECT_EQ(began.payload->phase, StrollPhase::Walking);
  EXPECT_EQ(began.payload->dir, 1) << "within 56 px of the left bound it walks right";
  double x = 120;
  StrollStep step;
  // Runs until the walk reports something, which should be its arrival; the limit of 2000 rounds
  // keeps a walk that never ends from hanging the test.
  for (int i = 0; i < 2000 && !step.payload; ++i) {
    clock.advance(100ms);
    step = s.step(true, 0.1, x, 100, 1200, clock.now());
    // The controller only proposes a position. The caller has to pass it back in as x on the next
    // step, or the walk would not get anywhere.
    if (step.new_x) x = *step.new_x;
  }
  ASSERT_TRUE(step.payload);
  EXPECT_EQ(step.payload->phase, StrollPhase::Stopped);
  EXPECT_GE(x, 120 + 76);

  // Typing stops a walk with "stopped" and a 38 s pause.
  clock.advance(70s);
  ASSERT_TRUE(s.step(true, 0.1, x, 100, 1200, clock.now()).payload);
  // Not eligible any more in the middle of a walk, which is what typing causes.
  auto stopped = s.step(false, 0.1, x, 100, 1200, clock.now());
  ASSERT_TRUE(stopped.payload);
  EXPECT_EQ(stopped.payload->phase, StrollPhase::Stopped);
  clock.advance(37s);
  EXPECT_FALSE(s.step(true, 0.1, x, 100, 1200, clock.now()).payload);
  // 37 + 1 s: the pause ends at exactly 38 s.
  clock.advance(1s);
  EXPECT_TRUE(s.step(true, 0.1, x, 100, 1200, clock.now()).payload);
}

TEST(CursorGaze, FollowsWithin280pxReturnsToRestAtOnceAndShakesDizzyOncePer12s) {
  support::ManualClock clock;
  CursorGazeAndShakeTracker g;
  GazeInputs in;
  in.pet = PetPoint{0, 0};  // eye point (94, 96)
  // 165 px to the right of the eye point already gives the full gaze of 1.
  in.pointer = PetPoint{94 + 165, 96};
  in.now = clock.now();
  auto near = g.step(in);
  EXPECT_TRUE(near.emit);
  EXPECT_EQ(near.gaze, (PetGazePayload{1, 0}));
  clock.advance(1ms);
  in.now = clock.now();
  // 281 px from the eye point, just outside the range of 280.
  in.pointer = PetPoint{94 + 281, 96};
  auto away = g.step(in);
  EXPECT_TRUE(away.emit) << "back to rest is sent within 40 ms";
  EXPECT_EQ(away.gaze, (PetGazePayload{0, 0}));

  // Swings the pointer 60 px to and fro every 100 ms, from 36 px right of the eye to 24 px left of
  // it, and counts the steps that report dizziness. Eight samples hold several reversals, yet one
  // shake may report only once.
  auto shake = [&] {
    int dizzy = 0;
    for (int i = 0; i < 8; ++i) {
      clock.advance(100ms);
      in.now = clock.now();
      in.pointer = PetPoint{i % 2 ? 70.0 : 130.0, 96};
      dizzy += g.step(in).dizzy;
    }
    return dizzy;
  };
  EXPECT_EQ(shake(), 1);
  clock.advance(1s);
  EXPECT_EQ(shake(), 0) << "12 s cool-down";
  clock.advance(12s);
  EXPECT_EQ(shake(), 1);
}

TEST(TickClock, FirstTickSlowClipboardEverySecondSlowAndGaps) {
  support::ManualClock clock;
  TickClock ticks(clock.now(), clock.wall_now());
  // The first slow tick comes at once, without waiting out a full interval.
  clock.advance(8ms);
  auto first = ticks.classify(clock.now(), clock.wall_now());
  EXPECT_TRUE(first.slow);
  EXPECT_FALSE(first.clipboard);
  // The next slow tick depends on this call: 224 ms later one is due, while 8 ms after the second
  // finish it is not.
  ticks.finish_slow(clock.now());
  clock.advance(224ms);
  auto second = ticks.classify(clock.now(), clock.wall_now());
  EXPECT_TRUE(second.slow);
  EXPECT_TRUE(second.clipboard);
  ticks.finish_slow(clock.now());
  clock.advance(8ms);
  EXPECT_FALSE(ticks.classify(clock.now(), clock.wall_now()).slow);

  clock.advance(3200ms);
  auto gap = ticks.classify(clock.now(), clock.wall_now());
  EXPECT_TRUE(gap.gap);
  EXPECT_TRUE(gap.slow);
  EXPECT_FALSE(is_gap(clock.now(), clock.wall_now(), clock.now() + 3s, clock.wall_now() + 3s)) << "exactly 3 s is no gap";
  // The wall clock is set back an hour while only 1 s really passes: a clock correction, not a
  // gap.
  EXPECT_FALSE(is_gap(clock.now(), clock.wall_now(), clock.now() + 1s, clock.wall_now() - std::chrono::hours(1)));
}

}  // namespace
}  // namespace kivo::companion_activity
