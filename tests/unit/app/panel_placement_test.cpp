// Restoring a customized panel, following the pet, height fitting, the grip and the cover test.
#include <gtest/gtest.h>

#include <cmath>

#include "app/windows/panel_placement.hpp"
#include "app/windows/panel_visibility.hpp"
#include "app/windows/pet_docking.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

// Every test starts with the pet docked at the bottom right, so placements that follow the pet
// have a fixed point to start from. The helpers take logical points, while window positions and
// sizes are checked in physical pixels, twice as large on the default display.
class PanelPlacement : public testing::WindowFixture {
 protected:
  PanelPlacement() {
    dock_pet_bottom_right(app(), false);
    run();
  }
  // Writes the bounds straight into the shared state, as if the user had already moved or resized
  // the panel; no window changes until a placement function runs. The lock is released on return,
  // before that function needs it.
  void customize(double x, double y, double width, double content_height = 280) {
    auto bounds = state().optimizer_bounds.lock();
    bounds->x = x;
    bounds->y = y;
    bounds->width = width;
    bounds->content_height = content_height;
    bounds->customized = true;
  }
  // Clears the events of the opening itself, so that a test counts only the placements it causes
  // afterwards.
  void open() {
    ASSERT_TRUE(toggle_optimizer_window_internal(app(), true).ok());
    run();
    desktop().bridge.clear_emitted();
  }
};

TEST_F(PanelPlacement, CustomizedPanelIsClampedToItsMonitor) {
  // One monitor of 1440 x 900 points at scale 2; the panel's width limit is 1296, its height 860.
  struct Row {
    double x, y, width, content_height;
    platform::PhysicalPosition position;
    platform::PhysicalSize size;
  } rows[] = {
      {-500, 100, 412, 280, {16, 200}, {824, 560}},      // off every monitor: the first, x pulled to 8
      {100, 100, 100, 280, {200, 200}, {680, 560}},      // width raised to 340
      {1000, 100, 5000, 280, {272, 200}, {2592, 560}},    // width 1296, x pulled back inside
      {2000, 2000, 412, 480, {2040, 816}, {824, 960}},   // bottom-right corner clamps
  };
  for (const auto& r : rows) {
    customize(r.x, r.y, r.width, r.content_height);
    // With customized set, this takes the restore path and not the one beside the pet, hence the
    // pointer side "none". In the third row x becomes 1440 - 1296 - 8 = 136 points, or 272 px; in
    // the last one y becomes 900 - 480 - 12 = 408 points, or 816 px.
    auto placed = restore_or_sync_optimizer_bounds(app());
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_EQ(placed->pointer_side, "none");
    EXPECT_EQ(window("optimizer").position, r.position) << r.x;
    EXPECT_EQ(window("optimizer").size, r.size) << r.x;
    // The stored bounds keep what the user set.
    EXPECT_EQ(state().optimizer_bounds.get()->width, r.width);
  }
}

TEST_F(PanelPlacement, ShortMonitorKeepsTheMinimumHeight) {
  platform::Monitor m = platform::sim::default_sim_monitor();
  m.size = {2880, 600};  // 300 points high
  desktop().windows.set_monitors({m});
  customize(0, 0, 412, 480);
  ASSERT_TRUE(restore_or_sync_optimizer_bounds(app()).ok());
  // The stored 480 points cannot fit into 300, so the height drops to the minimum of 280 points,
  // 560 px, and no further.
  EXPECT_EQ(window("optimizer").size.height, 560u);
}

TEST_F(PanelPlacement, FollowingThePetKeepsAStoredWidthWithinPanelAndMonitor) {
  // Only the width is set and customized stays false, so the position still comes from the pet
  // while the width is the stored one.
  state().optimizer_bounds.lock()->width = 5000;
  auto placed = sync_optimizer_position_to_pet(app());
  ASSERT_TRUE(placed.ok());
  EXPECT_EQ(window("optimizer").size.width, 2592u);  // 0.9 x 1440 points
  // A panel of the usual width stands to the left of the docked pet and points right. This one is
  // too wide for that, so the side changes and x is pulled in to 2880 - 2592 - 16 = 272 px.
  EXPECT_EQ(placed->pointer_side, "left");
  EXPECT_EQ(placed->x, 272);
}

TEST_F(PanelPlacement, FitHeightClampsStoresAndReplacesOnlyOnChange) {
  // Content heights are held between 280 and 480 points, and an out-of-range request still
  // succeeds.
  EXPECT_TRUE(fit_optimizer_height(app(), 1000).ok());
  EXPECT_EQ(state().optimizer_bounds.get()->content_height, 480);
  EXPECT_TRUE(fit_optimizer_height(app(), 100).ok());
  EXPECT_EQ(state().optimizer_bounds.get()->content_height, 280);
  EXPECT_TRUE(events("kivo://popup-placement").empty());  // hidden: stored, not placed

  open();
  EXPECT_TRUE(fit_optimizer_height(app(), 400).ok());
  // The same height again is no change, so the two calls give a single placement event.
  EXPECT_TRUE(fit_optimizer_height(app(), 400).ok());
  EXPECT_EQ(events("kivo://popup-placement").size(), 1u);
  EXPECT_EQ(window("optimizer").size.height, 800u);

  // Once the user has set the height by hand, a report from the page is still stored but no longer
  // resizes the window: the event count stays at one.
  state().optimizer_bounds.lock()->manual_height = true;
  EXPECT_TRUE(fit_optimizer_height(app(), 300).ok());
  EXPECT_EQ(state().optimizer_bounds.get()->content_height, 300);
  EXPECT_EQ(events("kivo://popup-placement").size(), 1u);

  // Through the command a negative height is an error, whereas the direct call above clamps a
  // height that is merely too small.
  auto bad = started->invoke("fit_optimizer_height", *json::parse(R"({"height":-5})"));
  EXPECT_TRUE(bad->error().has_value());
  poison(state().optimizer_bounds);
  EXPECT_EQ(fit_optimizer_height(app(), 300).error(), support::kPoisonedLockText);
}

TEST_F(PanelPlacement, GripSetsManualHeightOnlyForAHeightChangeAndSavesAtTheEnd) {
  (void)state().bounds_file_path.set(bounds_path());
  open();
  // East edge: width only.
  auto reply = started->invoke("resize_optimizer_from_grip", *json::parse(R"({"x":1500,"y":1148,"width":300,"height":null,"finished":false})"));
  ASSERT_TRUE(reply->value()) << reply->error().value_or("");
  auto bounds = *state().optimizer_bounds.get();
  EXPECT_TRUE(bounds.customized);
  EXPECT_FALSE(bounds.manual_height);
  // Unlike a restore, the grip stores the clamped width: 300 is raised to 340 points. The pixel
  // position 1500 is stored as 750 points.
  EXPECT_EQ(bounds.width, 340);
  EXPECT_EQ(bounds.x, 750);
  EXPECT_EQ(window("optimizer").size, (platform::PhysicalSize{680, 560}));
  EXPECT_TRUE(events("kivo://optimizer-manual-height").empty());

  // South edge, twice: the page is told once.
  ASSERT_TRUE(resize_optimizer_from_grip(app(), 1500, 1148, 400, 350, false).ok());
  // Only this call is marked finished. The save it asks for is delayed, so the file is absent
  // right after the call and present 300 ms later.
  ASSERT_TRUE(resize_optimizer_from_grip(app(), 1500, 1148, 400, 360, true).ok());
  EXPECT_EQ(events("kivo://optimizer-manual-height"), std::vector<std::string>{"true"});
  EXPECT_EQ(window("optimizer").size, (platform::PhysicalSize{800, 720}));
  EXPECT_FALSE(std::filesystem::exists(bounds_path()));
  advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(std::filesystem::exists(bounds_path()));

  // Without "finished" the call is rejected before the window is touched.
  auto missing = started->invoke("resize_optimizer_from_grip", *json::parse(R"({"x":0,"y":0,"width":500})"));
  EXPECT_TRUE(missing->error().has_value());
  EXPECT_EQ(window("optimizer").size.width, 800u);
}

TEST_F(PanelPlacement, GripOnAHiddenPanelDoesNothing) {
  // The call reports success, yet the bounds stay uncustomized, so a late grip event cannot detach
  // a closed panel from the pet.
  EXPECT_TRUE(resize_optimizer_from_grip(app(), 0, 0, 900, 900, true).ok());
  EXPECT_FALSE(state().optimizer_bounds.get()->customized);
}

// The frame spans x 100 to 500 and y 200 to 500, so with the margin the covered area is 98 to 502
// by 198 to 502, edges included.
TEST_F(PanelPlacement, CoverTestUsesTheFrameWithATwoPointMargin) {
  *state().optimizer_logical_frame.lock() = LogicalFrame{100, 200, 400, 300};
  EXPECT_FALSE(is_optimizer_covering_logical_point(app(), 150, 250));  // panel not visible
  state().optimizer_visible = true;
  struct Row {
    double x, y;
    bool covered;
  } rows[] = {{98, 198, true}, {97.99, 200, false}, {502, 502, true}, {502.01, 300, false}, {300, 350, true}};
  for (const auto& r : rows) EXPECT_EQ(is_optimizer_covering_logical_point(app(), r.x, r.y), r.covered) << r.x;
  *state().optimizer_logical_frame.lock() = LogicalFrame{100, 200, 1, 300};
  // A frame one point wide covers nothing, even though x = 100 lies within its margin.
  EXPECT_FALSE(is_optimizer_covering_logical_point(app(), 100, 250));
  poison(state().optimizer_logical_frame);
  // A poisoned lock answers "not covered" for a point that was covered before.
  EXPECT_FALSE(is_optimizer_covering_logical_point(app(), 300, 350));
}

TEST_F(PanelPlacement, ZeroOrNaNScaleMonitorsCountAsScaleOne) {
  // NaN needs its own case because it compares false with everything, so a plain test for zero or
  // less would let it through.
  for (double bad : {0.0, std::nan("")}) {
    platform::Monitor m = platform::sim::default_sim_monitor();
    m.scale_factor = bad;
    desktop().windows.set_monitors({m});
    auto boxes = collect_monitors(app(), desktop().windows.window("optimizer"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].scale, 1.0);
    EXPECT_EQ(boxes[0].width, 2880);
  }
  desktop().windows.set_monitors({});
  // With no monitors and no window there is still one box to place in: 1440 points wide at scale
  // 2.
  auto fallback = collect_monitors(app(), nullptr);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].scale, 2.0);
  EXPECT_EQ(fallback[0].width, 1440);
}

}  // namespace
}  // namespace kivo::lib
