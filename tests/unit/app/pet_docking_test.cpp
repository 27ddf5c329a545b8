// Docking the pet, applying its positions with a following panel, and tracking its monitor.
#include <gtest/gtest.h>

#include <cmath>

#include "app/windows/panel_visibility.hpp"
#include "app/windows/pet_docking.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

using PetDocking = testing::WindowFixture;

platform::Monitor monitor_at(std::int32_t x, std::uint32_t width_px, double scale) {
  platform::Monitor m;
  m.position = {x, 0};
  m.size = {width_px, 1800};
  m.work_area_position = {x, 50};
  m.work_area_size = {width_px, 1750};
  m.scale_factor = scale;
  return m;
}

TEST_F(PetDocking, DocksBottomRightAndGivesBothWindowsTheirDesktopBehaviour) {
  auto generation = state().activity.lock()->generation();
  dock_pet_bottom_right(app(), false);
  run();
  auto pet = window("pet");
  EXPECT_EQ(pet.position, (platform::PhysicalPosition{2448, 1256}));
  EXPECT_EQ(*state().pet_logical_pos.get(), std::optional(LogicalPos{1224, 628}));
  EXPECT_TRUE(pet.visible);
  EXPECT_FALSE(pet.focusable);
  EXPECT_TRUE(pet.all_workspaces);
  EXPECT_EQ(pet.level, 25);
  EXPECT_EQ(pet.collection, 0x111u);
  auto panel = window("optimizer");
  EXPECT_TRUE(panel.focusable);
  EXPECT_EQ(panel.level, 26);
  EXPECT_EQ(panel.collection, 0x111u);
  EXPECT_FALSE(panel.visible);
  EXPECT_GT(state().activity.lock()->generation(), generation);
  // The program's own move of the pet changes nothing when its event arrives.
  EXPECT_EQ(*state().pet_logical_pos.get(), std::optional(LogicalPos{1224, 628}));
}

TEST_F(PetDocking, ResetForgetsTheUsersPanelGeometryAndSavesIt) {
  (void)state().bounds_file_path.set(bounds_path());
  {
    auto b = state().optimizer_bounds.lock();
    b->x = 50;
    b->width = 900;
    b->customized = true;
    b->manual_height = true;
    b->content_height = 400;
    b->last_size = WholeSize{900, 400};
  }
  dock_pet_bottom_right(app(), true);
  run();
  auto b = *state().optimizer_bounds.get();
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.width, 412);
  EXPECT_FALSE(b.customized || b.manual_height || b.last_size || b.last_position);
  EXPECT_EQ(b.content_height, 400);
  EXPECT_EQ(events("kivo://optimizer-manual-height"), std::vector<std::string>{"false"});
  EXPECT_FALSE(window("optimizer").visible);  // a hidden panel is not moved
  advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(std::filesystem::exists(bounds_path()));
}

TEST_F(PetDocking, AFollowingPanelMovesWithThePetACustomizedOneStays) {
  dock_pet_bottom_right(app(), false);
  update_pet_monitor_horizontal_bounds(app());
  ASSERT_TRUE(toggle_optimizer_window_internal(app(), true).ok());
  run();
  panel_painted();
  apply_pet_logical_position(app(), 1000, 600);
  run();
  // Pet (2000, 1200) px: the panel 824 + 12 px to its left, its bottom 12 px below the pet's.
  EXPECT_EQ(window("optimizer").position, (platform::PhysicalPosition{1164, 1092}));

  state().optimizer_bounds.lock()->customized = true;
  apply_pet_logical_position(app(), 800, 600);
  run();
  EXPECT_EQ(window("pet").position, (platform::PhysicalPosition{1600, 1200}));
  EXPECT_EQ(window("optimizer").position, (platform::PhysicalPosition{1164, 1092}));
  EXPECT_FALSE(state().pet_move_guard);
}

TEST_F(PetDocking, MonitorTrackingFollowsTheProbePoint) {
  desktop().windows.set_monitors({monitor_at(0, 2880, 2.0), monitor_at(2880, 800, 2.0)});
  update_pet_monitor_horizontal_bounds(app());
  // No position yet: the monitor holding (990, 730).
  EXPECT_EQ(*state().pet_horizontal_bounds.get(), (HorizontalBounds{16, 1244}));

  // The probe (1350 + 90) lies on the edge shared at 1440: the first listed monitor wins.
  *state().pet_logical_pos.lock() = LogicalPos{1350, 100};
  update_pet_monitor_horizontal_bounds(app());
  EXPECT_EQ(*state().pet_horizontal_bounds.get(), (HorizontalBounds{16, 1244}));

  *state().pet_logical_pos.lock() = LogicalPos{1500, 100};
  update_pet_monitor_horizontal_bounds(app());
  EXPECT_EQ(*state().pet_horizontal_bounds.get(), (HorizontalBounds{1456, 1644}));

  // A monitor narrower than 212 points: both bounds at its left edge + 16.
  desktop().windows.set_monitors({monitor_at(0, 2880, 2.0), monitor_at(2880, 200, 1.0)});
  *state().pet_logical_pos.lock() = LogicalPos{2900, 100};
  update_pet_monitor_horizontal_bounds(app());
  EXPECT_EQ(*state().pet_horizontal_bounds.get(), (HorizontalBounds{2896, 2896}));

  // The work area follows the window's own monitor; a NaN scale is stored as 1.
  desktop().windows.set_monitors({monitor_at(0, 2880, std::nan(""))});
  update_pet_monitor_horizontal_bounds(app());
  EXPECT_EQ(*state().pet_monitor_work_area.get(), (PetMonitorWorkArea{0, 50, 2880, 1750, 1.0}));
}

TEST_F(PetDocking, PositionOnScreenAndClickThrough) {
  dock_pet_bottom_right(app(), false);
  auto pos = pet_logical_position(app());
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->first, 1224);
  EXPECT_TRUE(pet_is_on_screen(app()));
  desktop().windows.set_fail_queries("pet", true);
  EXPECT_FALSE(pet_logical_position(app()));
  EXPECT_FALSE(pet_is_on_screen(app()));
  desktop().windows.set_fail_queries("pet", false);

  auto reply = started->invoke("set_pet_click_through", *json::parse(R"({"ignore":true})"));
  ASSERT_TRUE(reply->value());
  EXPECT_TRUE(window("pet").ignore_cursor);
}

}  // namespace
}  // namespace kivo::lib
