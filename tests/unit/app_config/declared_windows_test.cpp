/*
 * Pins the built-in window list: its order, the settings in which the two windows differ, those
 * they share, and the lookup by label. A page key is the window's url with a slash in front, the
 * form that the asset table's keys have.
 */
#include <gtest/gtest.h>

#include "app_config/declared_windows.hpp"

namespace kivo::app_config {
namespace {

TEST(DeclaredWindows, PetThenOptimizerWithTheirSettings) {
  auto windows = declared_windows();
  // Fatal on a mismatch, because the references below index the list.
  ASSERT_EQ(windows.size(), 2u);
  const DeclaredWindow& pet = windows[0];
  const DeclaredWindow& opt = windows[1];

  EXPECT_EQ(pet.label, "pet");
  EXPECT_EQ(pet.url, "pet.html");
  EXPECT_EQ(pet.title, "Kivo");
  EXPECT_EQ(pet.width, 180);
  EXPECT_EQ(pet.height, 220);
  EXPECT_FALSE(pet.min_width || pet.min_height);
  EXPECT_FALSE(pet.resizable);
  EXPECT_TRUE(pet.visible);
  EXPECT_FALSE(pet.focus);
  EXPECT_FALSE(pet.focusable);

  EXPECT_EQ(opt.label, "optimizer");
  EXPECT_EQ(opt.url, "optimizer.html");
  EXPECT_EQ(opt.title, "Kivo · 提示词优化");
  EXPECT_EQ(opt.width, 412);
  EXPECT_EQ(opt.height, 480);
  // The minimum is in logical points. In the window event tests a resize to 600 pixels at scale 2,
  // which is 300 points, is recorded as a width of 340.
  EXPECT_EQ(opt.min_width, 340);
  EXPECT_EQ(opt.min_height, 280);
  EXPECT_TRUE(opt.resizable);
  EXPECT_FALSE(opt.visible);
  EXPECT_TRUE(opt.focus);
  EXPECT_TRUE(opt.focusable);

  for (const DeclaredWindow& w : windows) {
    // Names the window in each failure, since the same checks run for both.
    SCOPED_TRACE(w.label);
    EXPECT_TRUE(w.transparent);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.shadow);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_TRUE(w.skip_taskbar);
    EXPECT_TRUE(w.accept_first_mouse);
    EXPECT_TRUE(w.create);
    // Shell defaults that the platform layer must not change on its own.
    EXPECT_FALSE(w.x || w.y || w.max_width || w.max_height);
    EXPECT_FALSE(w.center || w.fullscreen || w.maximized || w.always_on_bottom);
    EXPECT_FALSE(w.visible_on_all_workspaces);
    EXPECT_TRUE(w.maximizable && w.minimizable && w.closable);
    EXPECT_TRUE(w.drag_drop);
    EXPECT_FALSE(w.zoom_hotkeys);
  }
}

TEST(DeclaredWindows, LookupByLabelAndPageKeys) {
  ASSERT_NE(find_declared_window("pet"), nullptr);
  EXPECT_EQ(page_key(*find_declared_window("pet")), "/pet.html");
  EXPECT_EQ(page_key(*find_declared_window("optimizer")), "/optimizer.html");
  EXPECT_EQ(find_declared_window("main"), nullptr);  // named by the grant, never created
  // Labels are matched with their case.
  EXPECT_EQ(find_declared_window("Pet"), nullptr);
  EXPECT_EQ(find_declared_window(""), nullptr);
}

}  // namespace
}  // namespace kivo::app_config
