// Opening, bringing forward and closing the panel through the page command, with the cue, the
// events and the focus hand-back, on the default simulated display (2880 x 1800 px at scale 2).
#include <gtest/gtest.h>

#include "app/windows/panel_visibility.hpp"
#include "app/windows/pet_docking.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

constexpr int kEditorPid = 4242;
// The docked pet stands at (2448, 1256) px, 360 x 440 px; a 412 x 280 point panel is 824 x 560 px.
constexpr const char* kBesidePet = R"({"visible":true,"pointerSide":"right","x":1612,"y":1148})";
constexpr const char* kClosed = R"({"visible":false,"pointerSide":"right","x":0,"y":0})";

class PanelVisibility : public testing::WindowFixture {
 protected:
  PanelVisibility() {
    desktop().workspace.add_app({kEditorPid, "Editor", "org.example.editor"});
    desktop().workspace.set_frontmost(kEditorPid);
    dock_pet_bottom_right(app(), false);
    run();
    desktop().bridge.clear_emitted();
  }

  std::string toggle(const char* args) {
    auto reply = started->invoke("toggle_optimizer_window", *json::parse(args));
    run();
    if (!reply->value()) return "error: " + reply->error().value_or("no answer");
    return json::write(*reply->value());
  }

  void fit(int height) {
    started->invoke("fit_optimizer_height", json::Value::object({{"height", height}}));
    run();
  }

  // The page painted a frame with its viewport this many points large (and its card there).
  void painted(double width, double height, std::optional<platform::Rect> card = std::nullopt) {
    auto report = json::Value::object({{"width", width}, {"height", height}});
    if (card)
      report = json::Value::object({{"width", width}, {"height", height},
                                    {"card", json::Value::array({card->x, card->y, card->width, card->height})}});
    started->invoke("report_optimizer_painted", report);
    run();
  }
};

// Laid out with one logical pixel (2 px here) of its corner on the screen.
bool laid_out_off_screen(const platform::sim::SimWindowState& panel) {
  return panel.position.x + static_cast<int>(panel.size.width) == 2 &&
         panel.position.y + static_cast<int>(panel.size.height) == 2;
}

TEST_F(PanelVisibility, OpenFromHiddenPlacesShowsFocusesAndAnnounces) {
  // The first opening too lays out off-screen, until its page has painted.
  EXPECT_EQ(toggle("{}"), kBesidePet);
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
  EXPECT_TRUE(cues().empty());  // the opening's sound comes with its card
  panel_painted();
  auto panel = window("optimizer");
  EXPECT_TRUE(panel.visible);
  EXPECT_TRUE(panel.focused);
  EXPECT_EQ(panel.position, (platform::PhysicalPosition{1612, 1148}));
  EXPECT_EQ(panel.size, (platform::PhysicalSize{824, 560}));
  EXPECT_TRUE(state().optimizer_visible);
  EXPECT_TRUE(state().optimizer_focused);
  EXPECT_TRUE(state().activity.lock()->perch().suspended());
  EXPECT_EQ(*state().previous_app_pid.get(), std::optional<std::int32_t>(kEditorPid));
  EXPECT_EQ(cues(), std::vector{audio_engine::ClipCue::PanelOpen});
  EXPECT_EQ(events("kivo://optimizer-opened"), std::vector<std::string>{kBesidePet});
  EXPECT_EQ(events("kivo://popup-placement"), (std::vector<std::string>{kBesidePet, kBesidePet}));
  // The program's own resize and move echo back as window events without customizing the panel.
  EXPECT_FALSE(state().optimizer_bounds.get()->customized);
}

TEST_F(PanelVisibility, ToggleClosesAndHandsFocusBack) {
  toggle("{}");
  panel_painted();
  desktop().workspace.set_frontmost(desktop().process.pid());
  desktop().bridge.clear_emitted();
  EXPECT_EQ(toggle(R"({"forceOpen":null})"), kClosed);
  EXPECT_FALSE(window("optimizer").visible);
  EXPECT_FALSE(state().optimizer_visible || state().optimizer_focused || state().pet_focused);
  EXPECT_FALSE(state().activity.lock()->perch().suspended());
  EXPECT_EQ(desktop().workspace.frontmost_pid(), std::optional<int>(kEditorPid));
  EXPECT_EQ(events("kivo://optimizer-manual-height"), std::vector<std::string>{"false"});

  // Closing a hidden panel again answers the same and hands focus back again.
  desktop().workspace.set_frontmost(desktop().process.pid());
  EXPECT_EQ(toggle(R"({"forceOpen":false})"), kClosed);
  EXPECT_EQ(desktop().workspace.frontmost_pid(), std::optional<int>(kEditorPid));
  EXPECT_TRUE(cues().size() == 1);  // only the opening cue
}

TEST_F(PanelVisibility, ForceOpenOnAShownPanelReplacesWithoutCueOrEvent) {
  toggle("{}");
  cues();
  {
    auto bounds = state().optimizer_bounds.lock();
    bounds->manual_height = true;
    bounds->content_height = 300;
  }
  desktop().windows.user_focus("optimizer", false);
  run();
  desktop().bridge.clear_emitted();
  std::string placed = toggle(R"({"forceOpen":true})");
  EXPECT_EQ(placed, R"({"visible":true,"pointerSide":"right","x":1612,"y":1108})");  // 300 points high
  EXPECT_TRUE(window("optimizer").focused);
  EXPECT_TRUE(cues().empty());
  EXPECT_TRUE(events("kivo://optimizer-opened").empty());
  auto bounds = *state().optimizer_bounds.get();
  EXPECT_TRUE(bounds.manual_height);
  EXPECT_EQ(bounds.content_height, 300);
}

TEST_F(PanelVisibility, OpeningResetsManualHeightAndClearsContentHeightOnlyWithAutoClear) {
  for (bool auto_clear : {true, false}) {
    state().preferences.lock()->autoClearOnOpen = auto_clear;
    {
      auto bounds = state().optimizer_bounds.lock();
      bounds->manual_height = true;
      bounds->content_height = 400;
    }
    toggle("{}");
    auto bounds = *state().optimizer_bounds.get();
    EXPECT_FALSE(bounds.manual_height) << auto_clear;
    EXPECT_EQ(bounds.content_height, auto_clear ? 280 : 400);
    EXPECT_EQ(window("optimizer").size.height, auto_clear ? 560u : 800u);
    toggle("{}");
  }
}

TEST_F(PanelVisibility, OpeningWhileThisProgramIsFrontUsesTheActivitysLastApp) {
  desktop().workspace.add_app({777, "Terminal", "org.example.term"});
  state().activity.lock()->last_external_pid = 777;
  desktop().workspace.set_frontmost(desktop().process.pid());
  toggle("{}");
  EXPECT_EQ(*state().previous_app_pid.get(), std::optional<std::int32_t>(777));
  toggle("{}");
  EXPECT_EQ(desktop().workspace.frontmost_pid(), std::optional<int>(777));
}

TEST_F(PanelVisibility, FailedOpenDoesNotLeaveThePanelMarkedOpen) {
  desktop().windows.set_fail_queries("optimizer", true);
  EXPECT_EQ(toggle(R"({"forceOpen":true})"), "error: window query failed");
  EXPECT_FALSE(state().optimizer_visible);
  EXPECT_FALSE(state().optimizer_focused);
  EXPECT_FALSE(state().activity.lock()->perch().suspended());
  EXPECT_TRUE(cues().empty());
  EXPECT_TRUE(events("kivo://optimizer-opened").empty());
}

TEST_F(PanelVisibility, DismissCommandHidesAndRestoresFocus) {
  toggle("{}");
  desktop().workspace.set_frontmost(desktop().process.pid());
  auto reply = started->invoke("dismiss_optimizer_and_restore_focus", json::Value::object());
  ASSERT_TRUE(reply->value());
  EXPECT_TRUE(reply->value()->is_null());
  EXPECT_FALSE(window("optimizer").visible);
  EXPECT_EQ(desktop().workspace.frontmost_pid(), std::optional<int>(kEditorPid));
}

TEST_F(PanelVisibility, QueriesFollowTheWindow) {
  EXPECT_FALSE(optimizer_is_visible(app()));
  toggle("{}");
  EXPECT_TRUE(optimizer_is_visible(app()));
  EXPECT_TRUE(optimizer_has_keyboard_focus(app()));
  desktop().windows.set_fail_queries("optimizer", true);
  EXPECT_FALSE(optimizer_is_visible(app()));
  EXPECT_FALSE(optimizer_has_keyboard_focus(app()));
}

TEST_F(PanelVisibility, AnOpeningStartsAtTheHeightThePreviousOneSettledOn) {
  using namespace std::chrono_literals;
  // The first opening knows no better than the minimum; its page then reports 400 points (on a slow
  // machine only after the latest reveal).
  toggle("{}");
  EXPECT_EQ(window("optimizer").size, (platform::PhysicalSize{824, 560}));
  advance(3s);
  fit(360);
  fit(400);
  advance(2s);
  fit(450);  // long after the opening: the user's own content, not the opened panel
  toggle("{}");

  // The next opening maps at 400 points straight away, on the same line beside the pet.
  EXPECT_EQ(toggle("{}"), R"({"visible":true,"pointerSide":"right","x":1612,"y":908})");
  EXPECT_EQ(window("optimizer").size, (platform::PhysicalSize{824, 800}));
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
  fit(400);
  painted(412, 400);
  advance(kRevealQuiet);
  auto panel = window("optimizer");
  EXPECT_TRUE(panel.visible);
  EXPECT_EQ(panel.size, (platform::PhysicalSize{824, 800}));
  EXPECT_EQ(panel.position.y + 800, 1148 + 560);
}

TEST_F(PanelVisibility, TheOpeningPanelComesIntoPlaceOnceItsPageHasPaintedAtItsSize) {
  using namespace std::chrono_literals;
  // The page's reports keep the panel off-screen, resized; a frame painted at another size than
  // the window's does not bring it in.
  toggle("{}");
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
  fit(360);
  painted(412, 280);
  advance(kRevealQuiet);
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
  fit(400);
  advance(kRevealQuiet / 2);
  painted(412, 400);
  advance(kRevealQuiet / 2);
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
  EXPECT_EQ(window("optimizer").size, (platform::PhysicalSize{824, 800}));
  desktop().bridge.clear_emitted();
  // Painted at its size and nothing more for a while: it comes into place.
  advance(kRevealQuiet / 2);
  EXPECT_EQ(window("optimizer").position, (platform::PhysicalPosition{1612, 908}));
  EXPECT_FALSE(state().optimizer_bounds.get()->customized);
  // Later reports fit the panel where it is.
  fit(420);
  EXPECT_EQ(window("optimizer").position, (platform::PhysicalPosition{1612, 868}));
  painted(412, 420);

  // A frame painted in the last opening does not bring in the next one, opened at that size.
  toggle("{}");
  toggle("{}");
  EXPECT_EQ(window("optimizer").size, (platform::PhysicalSize{824, 840}));
  fit(420);
  advance(kRevealQuiet);
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
  painted(412, 420);
  advance(kRevealQuiet);
  EXPECT_EQ(window("optimizer").position.x, 1612);

  // A page that takes long to paint (a starved machine) keeps its panel out of sight however long
  // that is: shown before, the card would come in pieces. Its paint brings the panel in.
  toggle("{}");
  toggle("{}");
  advance(30s);
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
  // A frame painted before the page reported its height this opening is at a guessed height.
  painted(412, 420);
  advance(kRevealQuiet);
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
  fit(420);
  advance(kRevealQuiet);
  EXPECT_EQ(window("optimizer").position.x, 1612);

  // A closing before the reveal cancels it: the next opening is not brought in by the old one's.
  toggle("{}");
  toggle("{}");
  fit(420);
  painted(412, 420);
  advance(kRevealQuiet / 2);
  toggle("{}");
  EXPECT_FALSE(window("optimizer").visible);
  toggle("{}");
  advance(kRevealQuiet);
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
  fit(420);
  painted(412, 420);
  advance(kRevealQuiet);
  EXPECT_EQ(window("optimizer").position.x, 1612);
}

TEST_F(PanelVisibility, TheFirstOpeningStartsAtTheHeightThePageReportedBeforeIt) {
  // The page lays out as it loads and reports; the first opening starts at its latest report.
  fit(360);
  fit(400);
  toggle("{}");
  EXPECT_EQ(window("optimizer").size, (platform::PhysicalSize{824, 800}));
  EXPECT_TRUE(laid_out_off_screen(window("optimizer")));
}

TEST_F(PanelVisibility, UnderAWindowManagerTheOpeningWaitsInPlaceVeiledUntilItsPageHasPainted) {
  using namespace std::chrono_literals;
  // A window manager would pull an off-screen window onto the screen: the panel is mapped in place
  // at the expected height, veiled.
  desktop().windows.set_window_manager(true);
  fit(400);
  EXPECT_EQ(toggle("{}"), R"({"visible":true,"pointerSide":"right","x":1612,"y":908})");
  auto panel = window("optimizer");
  EXPECT_TRUE(panel.visible && panel.veiled);
  EXPECT_EQ(panel.position, (platform::PhysicalPosition{1612, 908}));
  EXPECT_EQ(panel.size, (platform::PhysicalSize{824, 800}));
  // However long the page takes; a frame at the old size does not unveil it.
  advance(30s);
  EXPECT_TRUE(window("optimizer").veiled);
  painted(412, 400);
  fit(420);
  advance(kRevealQuiet);
  EXPECT_TRUE(window("optimizer").veiled);
  EXPECT_EQ(window("optimizer").position, (platform::PhysicalPosition{1612, 868}));
  painted(412, 420);
  advance(kRevealQuiet);
  panel = window("optimizer");
  EXPECT_FALSE(panel.veiled);
  EXPECT_EQ(panel.position, (platform::PhysicalPosition{1612, 868}));
  EXPECT_EQ(panel.size, (platform::PhysicalSize{824, 840}));

  // Content that changed while the panel was open (another language): the next opening waits,
  // veiled, until it has painted at its new size.
  fit(440);
  toggle("{}");
  toggle("{}");
  EXPECT_TRUE(window("optimizer").veiled);
  fit(460);
  painted(412, 460);
  advance(kRevealQuiet);
  EXPECT_FALSE(window("optimizer").veiled);
  EXPECT_EQ(window("optimizer").size, (platform::PhysicalSize{824, 920}));
}

TEST_F(PanelVisibility, TheOpeningPanelShowsOnlyOnceTheProgramHasDrawnItsPagesCard) {
  using namespace std::chrono_literals;
  // The page has painted at the window's size, but the program's own drawing (starved, or behind
  // the web process) still holds an older frame: the panel stays out of sight, however long.
  for (bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under a window manager" : "without one");
    desktop().windows.set_window_manager(managed);
    desktop().windows.set_drawn("optimizer", false);
    toggle("{}");
    fit(400);
    const platform::Rect card{9, 6, 394, 388};
    painted(412, 400, card);
    advance(kRevealQuiet);
    advance(5s);
    auto panel = window("optimizer");
    EXPECT_TRUE(managed ? panel.veiled : laid_out_off_screen(panel));
    EXPECT_EQ(panel.asked_card, card);
    // Drawn: it shows within a poll, in place.
    desktop().windows.set_drawn("optimizer", true);
    advance(kDrawnPoll);
    panel = window("optimizer");
    EXPECT_FALSE(panel.veiled || laid_out_off_screen(panel));
    EXPECT_EQ(panel.position, (platform::PhysicalPosition{1612, 908}));
    toggle("{}");
  }
}

}  // namespace
}  // namespace kivo::lib
