/*
 * Checks the pet's movement on its own: start_flight_to picks a timed tween or a spring, and
 * step_flight advances it by the seconds it is given. The tests set the controller's fields
 * directly to reach a chosen start, then compare positions with worked values. A flight ends
 * exactly on its destination, and after that a step returns nothing. The later tests cover the
 * flights and the state that releasing and docking leave behind.
 */
#include <cmath>

#include "perch_fixture.hpp"

namespace kivo::window_perch::perch_test {
namespace {

struct Flight : ControllerFixture {};

TEST_F(Flight, FreshTweenEasesOutWithItsArc) {
  pc.home = pc.current = ScreenPoint{0, 0};
  pc.start_flight_to(false, 100, 0);
  EXPECT_EQ(pc.tween_duration, 0.22);
  EXPECT_EQ(pc.arc_height, -12.0);
  // Half of 0.22 s. The ease-out has covered 1 - 0.5^3 = 0.875 of the 100 px, and the arc is at
  // its peak of 12 px upward.
  auto p = pc.step_flight(0.11);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->x, 87.5);
  EXPECT_DOUBLE_EQ(p->y, -12.0);
  // 0.31 s in total is past the duration; the pet stops on the target instead of running beyond
  // it.
  EXPECT_EQ(pc.step_flight(0.2), (ScreenPoint{100, 0}));
  EXPECT_FALSE(pc.flying());
  EXPECT_EQ(pc.step_flight(0.008), std::nullopt);  // nothing flies: nothing changes
  EXPECT_EQ(pc.current, (ScreenPoint{100, 0}));
}

TEST_F(Flight, TweenToItsOwnStartEndsOnTheFirstStepAndOneWithoutStartReturnsNothing) {
  pc.home = ScreenPoint{50, 50};
  pc.start_flight_to(false, 50, 50);
  // With no distance to cover the tween starts complete, so the next step ends it however short
  // that step is.
  EXPECT_EQ(pc.tween_progress, 1.0);
  EXPECT_EQ(pc.step_flight(0.001), (ScreenPoint{50, 50}));
  PerchController bare;
  bare.flight_to = ScreenPoint{1, 1};
  EXPECT_EQ(bare.step_flight(0.1), std::nullopt);
}

// The six ways a flight starts.
TEST_F(Flight, ChoosesTheFlightByTargetAndDistance) {
  // One row per kind of flight. held tells whether a perch exists beforehand, and continue_target
  // is the first argument of start_flight_to.
  struct Case {
    const char* name;
    bool continue_target;
    bool held;
    ScreenPoint to;
    bool spring;
    double duration;
    double arc;
  };
  const ScreenPoint perch{506, 328};
  // The pet starts at 500, 300 with the held perch at 506, 328. Near is about 141 px away and far
  // about 566 px. Switch and fresh share their destination and differ only in whether a perch is
  // held.
  const Case cases[] = {
      {"hop", true, true, {506, 328 - 200}, false, 0.08, 0},
      {"glide", true, true, {516, 328}, true, 0, 0},
      {"near", true, false, {600, 400}, false, 0.12, 0},
      {"far", true, false, {900, 700}, false, 0.16, 0},
      {"switch", false, true, {900, 700}, false, 0.18, -4},
      {"fresh", false, false, {900, 700}, false, 0.22, -12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PerchController p;
    p.home = ScreenPoint{1200, 640};
    p.current = ScreenPoint{500, 300};
    if (c.held) {
      p.target = box_target();
      p.target->perch_x = perch.x;
      p.target->perch_y = perch.y;
    }
    p.start_flight_to(c.continue_target, c.to.x, c.to.y);
    EXPECT_EQ(p.flight_to, c.to);
    EXPECT_EQ(p.spring_mode, c.spring);
    // A spring runs until it settles and has no set duration, so the 0 in its row is not compared.
    if (!c.spring) {
      EXPECT_EQ(p.tween_duration, c.duration);
    }
    EXPECT_EQ(p.arc_height, c.arc);
  }
}

TEST_F(Flight, HopJumpsUpAtOnceAndTweensTheRest) {
  pc.target = box_target();
  pc.current = ScreenPoint{pc.target->perch_x + 30, pc.target->perch_y};
  const double y = pc.target->perch_y - 200;
  // Only the height jumps: y goes from 328 to 128 at once, while x stays 30 px off and is covered
  // by the 0.08 s tween.
  pc.start_flight_to(true, pc.target->perch_x, y);
  EXPECT_EQ(pc.current, (ScreenPoint{pc.target->perch_x + 30, y}));
  EXPECT_EQ(pc.flight_from, pc.current);
  EXPECT_EQ(pc.step_flight(0.08), (ScreenPoint{pc.target->perch_x, y}));
}

TEST_F(Flight, GlideSpringSettlesWithoutOvershootAndStiffensUpward) {
  pc.target = box_target();
  pc.current = ScreenPoint{pc.target->perch_x, pc.target->perch_y};
  pc.start_flight_to(true, pc.target->perch_x + 40, pc.target->perch_y - 30);
  EXPECT_EQ(pc.spring_y_stiffness, 68.0);
  double last_x = pc.current->x;
  for (int i = 0; i < 200 && pc.flying(); ++i) {
    auto p = pc.step_flight(0.25);  // the longest tick the loop passes
    ASSERT_TRUE(p);
    EXPECT_LE(p->x, pc.target->perch_x + 40);  // never past the destination
    // With the check above this proves a steady approach: x neither swings past the destination
    // nor turns back.
    EXPECT_GE(p->x, last_x);
    last_x = p->x;
  }
  EXPECT_FALSE(pc.flying());
  EXPECT_FALSE(pc.spring_mode);
  EXPECT_EQ(pc.current, (ScreenPoint{pc.target->perch_x + 40, pc.target->perch_y - 30}));
  // The pet now stands 30 px above the perch, so this flight goes down and takes the softer
  // vertical spring.
  pc.start_flight_to(true, pc.target->perch_x + 20, pc.target->perch_y);
  EXPECT_EQ(pc.spring_y_stiffness, 38.0);  // moving down
}

TEST_F(Flight, SpringClampsItsStepAndSnapsASettledAxis) {
  // Each call uses a new controller, so the results differ only through dt. Steps are clamped to
  // the range 0.0005 to 0.25 s.
  auto one_step = [](double dt) {
    PerchController p;
    p.flight_to = ScreenPoint{100, 0};
    p.current = ScreenPoint{0, 0};
    p.spring_mode = true;
    return p.step_flight(dt)->x;
  };
  EXPECT_EQ(one_step(0.00001), one_step(0.0005));
  EXPECT_EQ(one_step(3.0), one_step(0.25));
  // 100 px away after one 8 ms step: 100 * (1 - e^-0.384 * 1.384).
  EXPECT_NEAR(one_step(0.008), 100 - 100 * std::exp(-0.384) * 1.384, 1e-9);
  PerchController near;
  near.flight_to = ScreenPoint{100, 50};
  // Both axes are 0.2 px off, close enough to snap to the destination in a single step.
  near.current = ScreenPoint{99.8, 50.2};
  near.spring_mode = true;
  EXPECT_EQ(near.step_flight(0.008), (ScreenPoint{100, 50}));
  EXPECT_FALSE(near.flying());
}

TEST_F(Flight, RetargetsWithinTheThresholdChangeNothing) {
  pc.home = pc.current = ScreenPoint{0, 0};
  pc.start_flight_to(false, 300, 0);
  pc.step_flight(0.05);
  const auto before_progress = pc.tween_progress;
  // In flight the distance is measured from the destination, not from the pet. Unchanged progress
  // shows that the tween was not restarted, which would make the pet stutter on small corrections.
  pc.start_flight_to(false, 303, 1);  // 3.16 px from the destination: under 3.5
  EXPECT_EQ(pc.flight_to, (ScreenPoint{300, 0}));
  EXPECT_EQ(pc.tween_progress, before_progress);
  pc.start_flight_to(true, 302, 1);  // 2.24 px: over 2.2 for the same target
  EXPECT_EQ(pc.flight_to, (ScreenPoint{302, 1}));
  // Standing still: the current position is the reference.
  PerchController still;
  still.current = ScreenPoint{10, 10};
  // 2 px is under the 2.2 px limit for the same target; the 3.6 px below is over the 3.5 px limit
  // for a new one.
  still.start_flight_to(true, 12, 10);
  EXPECT_FALSE(still.flying());
  still.start_flight_to(false, 13.6, 10);
  EXPECT_TRUE(still.flying());
}

TEST_F(Flight, ReleaseFliesHomeFreshAndWithoutHomeOnlyLetsGo) {
  dock();
  perch_by_typing();
  pc.hold_until = now() + 5s;
  // Letting go also ends the hold, which had 5 s left, and keeps the target in last_released so
  // that a click on the pet can bring it back.
  pc.release_to_home(now());
  EXPECT_FALSE(pc.perched());
  EXPECT_EQ(pc.last_released->app_name, "Chat");
  EXPECT_EQ(pc.hold_until, std::nullopt);
  EXPECT_EQ(pc.flight_to, pc.home);
  EXPECT_EQ(pc.tween_duration, 0.22);
  EXPECT_EQ(pc.arc_height, -12.0);

  PerchController homeless;
  homeless.target = box_target();
  homeless.release_to_home(now());
  EXPECT_FALSE(homeless.perched());
  EXPECT_FALSE(homeless.flying());
}

TEST_F(Flight, DockingForgetsEveryPerchAndStandsStill) {
  dock();
  perch_by_typing();
  pc.rim_drag = true;
  pc.rim_drag_target = box_target("Other");
  pc.start_flight_to(false, 0, 0);
  pc.set_home_logical_pos(1000, 600);
  EXPECT_FALSE(pc.perched());
  EXPECT_FALSE(pc.flying());
  EXPECT_FALSE(pc.rim_drag);
  EXPECT_EQ(pc.rim_drag_target, std::nullopt);
  // A remembered box would otherwise outlive the docking and could count as growth or bridge a gap
  // later.
  EXPECT_EQ(pc.last_input_box, std::nullopt);
  EXPECT_EQ(pc.cached_input_box.has_value(), false);
  EXPECT_EQ(pc.position(), (ScreenPoint{1000, 600}));
}

TEST_F(Flight, StatusNamesTheTargetAlreadyWhileFlying) {
  dock();
  // The second field repeats the argument of status; the others come from the controller.
  EXPECT_EQ(pc.status(true), (PerchSettingsStatus{true, true, false, {}, {}}));
  pc.observe_probe_outcome_scored(found(box_target()), true, 80, now(), true, std::nullopt);
  ASSERT_TRUE(pc.flying());
  EXPECT_EQ(pc.status(false), (PerchSettingsStatus{true, false, true, "Chat", "input_box"}));
  // The status holds a copy: changing the target later leaves it alone.
  auto copy = *pc.target;
  copy.perch_x += 50;
  EXPECT_NE(copy, *pc.target);
}

}  // namespace
}  // namespace kivo::window_perch::perch_test
