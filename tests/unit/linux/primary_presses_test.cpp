// Which move a drag asked for by a page makes, from the presses and releases the window was given
// before the page asked and the button's state on the server as it asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/primary_presses.hpp"

namespace kivo::platform::linux_desktop {
namespace {

using Kind = DragPlan::Kind;

TEST(PrimaryPresses, ADragEndsWhereTheUsersReleasePutItHoweverLateThePageAsks) {
  // Each step: 'p' press at (x, y), 'r' release at (x, y); then the drag is asked for with the
  // button held or not on the server.
  struct Step {
    char what;
    double x, y;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool held;
    Kind kind;
    RootPoint at;
  } cases[] = {
      {"held: follows from the press, not from where the pointer is now", {{'p', 100, 40}}, true, Kind::Follow, {100, 40}},
      {"a press and release held behind keys: moved by the drag the user made",
       {{'p', 100, 40}, {'r', 160, 10}},
       false,
       Kind::MoveBy,
       {60, -30}},
      {"released and pressed again: the new press is followed", {{'p', 5, 5}, {'r', 9, 9}, {'p', 20, 30}}, true, Kind::Follow, {20, 30}},
      {"a click without a move moves by nothing", {{'p', 7, 8}, {'r', 7, 8}}, false, Kind::MoveBy, {0, 0}},
      {"up on the server, its release still on its way", {{'p', 100, 40}}, false, Kind::AwaitRelease, {}},
      {"no press seen and the button up: nothing to drag", {}, false, Kind::Nothing, {}},
      {"a release alone is no drag", {{'r', 3, 3}}, false, Kind::Nothing, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrimaryPresses presses;
    for (const auto& s : c.steps) {
      if (s.what == 'p')
        presses.pressed({s.x, s.y});
      else
        EXPECT_FALSE(presses.released({s.x, s.y}).has_value());
    }
    const DragPlan plan = presses.take(c.held);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_DOUBLE_EQ(plan.at.x, c.at.x);
    EXPECT_DOUBLE_EQ(plan.at.y, c.at.y);
  }
}

TEST(PrimaryPresses, EachPressStartsOneDragAtMost) {
  PrimaryPresses presses;
  presses.pressed({10, 10});
  EXPECT_EQ(presses.take(true).kind, Kind::Follow);
  // Asked again (a second request for the same press), or after its release: no second move.
  EXPECT_EQ(presses.take(true).kind, Kind::Nothing);
  EXPECT_FALSE(presses.released({50, 50}).has_value());
  EXPECT_EQ(presses.take(false).kind, Kind::Nothing);
  // Without any press seen, a held button is followed from the pointer, as before.
  PrimaryPresses none;
  const DragPlan plan = none.take(true);
  EXPECT_EQ(plan.kind, Kind::Follow);
  EXPECT_FALSE(plan.from_press);
}

TEST(PrimaryPresses, AnAwaitedReleaseGivesTheMoveOnceAndAForgottenOneNone) {
  PrimaryPresses presses;
  presses.pressed({100, 100});
  ASSERT_EQ(presses.take(false).kind, Kind::AwaitRelease);
  EXPECT_TRUE(presses.awaiting());
  const auto move = presses.released({130, 90});
  ASSERT_TRUE(move.has_value());
  EXPECT_DOUBLE_EQ(move->x, 30);
  EXPECT_DOUBLE_EQ(move->y, -10);
  EXPECT_FALSE(presses.awaiting());
  EXPECT_FALSE(presses.released({140, 90}).has_value());

  // Given up on before it came: the late release moves nothing.
  presses.pressed({0, 0});
  ASSERT_EQ(presses.take(false).kind, Kind::AwaitRelease);
  presses.forget_awaited();
  EXPECT_FALSE(presses.released({40, 40}).has_value());
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
