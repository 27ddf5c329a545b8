// The user's moves, resizes and focus changes of the two windows, told apart from the echoes of
// the program's own window operations.
#include <gtest/gtest.h>

#include "app/windows/panel_visibility.hpp"
#include "app/windows/pet_docking.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

class WindowEvents : public testing::WindowFixture {
 protected:
  WindowEvents() {
    (void)state().bounds_file_path.set(bounds_path());
    dock_pet_bottom_right(app(), false);
    update_pet_monitor_horizontal_bounds(app());
    run();
  }
  // Opens the panel and lets it come into place.
  void open() {
    ASSERT_TRUE(toggle_optimizer_window_internal(app(), true).ok());
    run();
    panel_painted();
    desktop().bridge.clear_emitted();
  }
};

TEST_F(WindowEvents, EchoesOfTheProgramsOwnFrameChangeNothing) {
  open();
  ASSERT_TRUE(fit_optimizer_height(app(), 450).ok());
  run();
  EXPECT_FALSE(state().optimizer_bounds.get()->customized);
  EXPECT_TRUE(events("kivo://optimizer-manual-height").empty());
  advance(std::chrono::seconds(1));
  EXPECT_FALSE(std::filesystem::exists(bounds_path()));
}

TEST_F(WindowEvents, UserMoveOfOnePixelCustomizesSavesAndAnnounces) {
  open();
  auto at = window("optimizer").position;
  desktop().windows.user_move("optimizer", {at.x + 1, at.y});
  run();
  auto b = *state().optimizer_bounds.get();
  EXPECT_TRUE(b.customized);
  EXPECT_EQ(b.x, (at.x + 1) / 2.0);
  EXPECT_FALSE(b.manual_height);
  EXPECT_EQ(events("kivo://optimizer-manual-height"), std::vector<std::string>{"false"});
  EXPECT_EQ(events("kivo://popup-placement"),
            std::vector<std::string>{R"({"visible":true,"pointerSide":"none","x":)" + std::to_string(at.x + 1) +
                                     R"(,"y":)" + std::to_string(at.y) + "}"});
  advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(std::filesystem::exists(bounds_path()));
}

TEST_F(WindowEvents, ResizeWidthCustomizesResizeHeightSetsManualHeight) {
  open();
  desktop().windows.user_resize("optimizer", {600, 560});  // 300 x 280 points
  run();
  auto b = *state().optimizer_bounds.get();
  EXPECT_TRUE(b.customized);
  EXPECT_EQ(b.width, 340);
  EXPECT_FALSE(b.manual_height);

  desktop().windows.user_resize("optimizer", {600, 700});
  run();
  EXPECT_TRUE(state().optimizer_bounds.get()->manual_height);
  EXPECT_EQ(events("kivo://optimizer-manual-height"), (std::vector<std::string>{"false", "true"}));
}

TEST_F(WindowEvents, FirstEventOnlyRecordsAndHiddenPanelIsIgnored) {
  desktop().windows.user_move("optimizer", {10, 10});  // hidden
  run();
  EXPECT_FALSE(state().optimizer_bounds.get()->last_position);

  ASSERT_TRUE(desktop().windows.window("optimizer")->show().ok());
  run();
  desktop().windows.user_move("optimizer", {20, 20});  // nothing applied yet: recorded only
  run();
  auto b = *state().optimizer_bounds.get();
  EXPECT_FALSE(b.customized);
  EXPECT_EQ(b.last_position, (platform::PhysicalPosition{20, 20}));
}

TEST_F(WindowEvents, PetMovesDragAFollowingPanelOnly) {
  open();
  desktop().windows.user_move("pet", {2000, 1200});
  run();
  EXPECT_EQ(*state().pet_logical_pos.get(), std::optional(LogicalPos{1000, 600}));
  EXPECT_EQ(window("optimizer").position, (platform::PhysicalPosition{1164, 1092}));

  state().optimizer_bounds.lock()->customized = true;
  desktop().windows.user_move("pet", {1800, 1200});
  run();
  EXPECT_EQ(window("optimizer").position, (platform::PhysicalPosition{1164, 1092}));
}

TEST_F(WindowEvents, FocusChanges) {
  desktop().workspace.add_app({55, "Mail", "org.example.mail"});
  desktop().workspace.set_frontmost(55);
  desktop().windows.user_focus("pet", true);
  run();
  EXPECT_TRUE(state().pet_focused);
  EXPECT_EQ(*state().previous_app_pid.get(), std::optional<std::int32_t>(55));
  EXPECT_TRUE(state().activity.lock()->perch().last_guard_time());

  desktop().workspace.set_frontmost(desktop().process.pid());
  desktop().windows.user_focus("pet", false);
  run();
  EXPECT_FALSE(state().pet_focused);
  EXPECT_EQ(*state().previous_app_pid.get(), std::optional<std::int32_t>(55));

  // A panel shown by other means than the toggle counts as shown once it takes the focus.
  ASSERT_TRUE(desktop().windows.window("optimizer")->show().ok());
  desktop().windows.user_focus("optimizer", true);
  run();
  EXPECT_TRUE(state().optimizer_focused);
  EXPECT_TRUE(state().optimizer_visible);
  EXPECT_TRUE(state().activity.lock()->perch().suspended());
  desktop().windows.user_focus("optimizer", false);
  run();
  EXPECT_FALSE(state().optimizer_focused);
  EXPECT_TRUE(state().optimizer_visible);  // losing focus does not hide the panel
}

TEST_F(WindowEvents, LateFocusOfAClosedPanelLeavesPerchingResumed) {
  // Closing by the shortcut: the panel hides on the key's release and X hands the focus back to it
  // only when the key grab ends, after the hide.
  open();
  EXPECT_TRUE(state().activity.lock()->perch().suspended());
  ASSERT_TRUE(toggle_optimizer_window_internal(app(), std::nullopt).ok());
  run();
  ASSERT_FALSE(state().activity.lock()->perch().suspended());
  desktop().windows.user_focus("optimizer", true);
  run();
  EXPECT_FALSE(state().activity.lock()->perch().suspended());
  EXPECT_FALSE(state().optimizer_visible);
  EXPECT_FALSE(state().optimizer_focused);
}

}  // namespace
}  // namespace kivo::lib
