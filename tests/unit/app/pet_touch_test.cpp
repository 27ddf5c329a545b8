/*
 * Follows a touch on the pet from its coordinates or zone name to the cues and events it causes.
 * The first three tests call the zone rules and the combo counter directly, with times passed in.
 * The others send commands to the started program, move its clock with advance() and compare cues,
 * events and shared state. The gaps between touches decide which ones are accepted.
 */
#include <gtest/gtest.h>

#include "app/pet/pet_touch.hpp"
#include "app/pet/shell_commands.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

using namespace std::chrono_literals;
using audio_engine::ClipCue;
using window_manager::classify_pet_touch_zone_logical;

TEST(PetTouchZones, PerchedAndDesktopTables) {
  struct Case {
    bool perched;
    double x, y;
    PetTouchZone zone;
  };
  // Neighbouring rows sit on either side of a zone edge: perched, x = 18 is still tail and 17.9 is
  // not; on the desktop, y = 188 is still tail and 188.5 is not. A point with a negative x gets a
  // zone too.
  const Case cases[] = {
      {true, 20, 179, PetTouchZone::Tail},    {true, 20, 180, PetTouchZone::Cheek},
      {true, 64, 150, PetTouchZone::Cheek},   {true, 100, 136, PetTouchZone::Head},
      {true, 18, 112, PetTouchZone::Tail},    {true, 17.9, 150, PetTouchZone::Cheek},
      {false, 65.9, 96, PetTouchZone::Tail},  {false, 66, 96, PetTouchZone::Head},
      {false, 100, 99, PetTouchZone::Cheek},  {false, 30, 188, PetTouchZone::Tail},
      {false, 30, 188.5, PetTouchZone::Cheek}, {false, 30, 95.9, PetTouchZone::Head},
      {false, -5, 400, PetTouchZone::Cheek},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_pet_touch_zone_logical(c.perched, c.x, c.y), c.zone)
        << (c.perched ? "perched " : "desktop ") << c.x << "," << c.y;
}

TEST(PetTouchZones, ZoneNamesFromPageText) {
  // White space around the name is trimmed, the wide space U+3000 included, but case counts.
  // Missing or unknown text falls back to Head.
  const std::pair<std::optional<std::string_view>, PetTouchZone> cases[] = {
      {" tail ", PetTouchZone::Tail}, {"cheek", PetTouchZone::Cheek},    {"Tail", PetTouchZone::Head},
      {"head", PetTouchZone::Head},   {std::nullopt, PetTouchZone::Head}, {"ear", PetTouchZone::Head},
      {"\u3000cheek\n", PetTouchZone::Cheek},
  };
  for (const auto& [text, zone] : cases) EXPECT_EQ(pet_touch_zone_from_text(text), zone) << text.value_or("<none>");
}

TEST(TouchComboTrackerRules, ComboCooldownAndWindow) {
  TouchComboTracker t;
  const support::Instant t0{};
  EXPECT_EQ(t.record_hit(t0), std::make_pair(std::uint8_t{1}, false));
  EXPECT_EQ(t.record_hit(t0 + 2s), std::make_pair(std::uint8_t{2}, false));
  // The first touch is exactly 4.5 s old and still counts. Completing the combo empties the count
  // and starts the cooldown, which ends at 4.5 + 8 = 12.5 s.
  EXPECT_EQ(t.record_hit(t0 + 4500ms), std::make_pair(std::uint8_t{3}, true));
  EXPECT_EQ(t.count(), 0);

  // During the 8 s cooldown three touches stay at three without a combo, a fourth too.
  EXPECT_EQ(t.record_hit(t0 + 9s).first, 1);
  EXPECT_EQ(t.record_hit(t0 + 10s).first, 2);
  EXPECT_EQ(t.record_hit(t0 + 11s), std::make_pair(std::uint8_t{3}, false));
  EXPECT_EQ(t.record_hit(t0 + 11500ms), std::make_pair(std::uint8_t{3}, false));
  // The first touch after the cooldown with two stored touches within 4.5 s completes one.
  EXPECT_EQ(t.record_hit(t0 + 12500ms), std::make_pair(std::uint8_t{3}, true));

  // Touches older than 4.5 s fall away.
  TouchComboTracker slow;
  slow.record_hit(t0);
  EXPECT_EQ(slow.record_hit(t0 + 4501ms).first, 1);
}

class PetTouchDispatch : public testing::WindowFixture {
 protected:
  // Returns the command's answer: true for an accepted touch, false for one dropped as a repeat or
  // because of a drag.
  bool touch(const char* zone) {
    auto reply = started->invoke("trigger_pet_pat_interaction", json::Value::object({{"zone", zone}}));
    return reply->value()->as_bool();
  }
};

TEST_F(PetTouchDispatch, DedupWindowIsNotExtendedByRejectedTouches) {
  EXPECT_TRUE(touch("head"));
  advance(259ms);
  EXPECT_FALSE(touch("head"));
  advance(1ms);  // 260 ms after the accepted one, not after the rejected one
  EXPECT_TRUE(touch("cheek"));
  // The rejected touch leaves no trace: no cue, no event, and the combo count goes from 1 to 2. Of
  // the two accepted touches, the one on the head alone sends the pat event.
  EXPECT_EQ(cues(), (std::vector{ClipCue::PetPat, ClipCue::PetPoke}));
  EXPECT_EQ(events("kivo://pet-touch-feedback"),
            (std::vector<std::string>{R"({"zone":"head","comboCount":1,"comboTriggered":false})",
                                      R"({"zone":"cheek","comboCount":2,"comboTriggered":false})"}));
  EXPECT_EQ(events("kivo://pet-pat-feedback"), std::vector<std::string>{"null"});
}

TEST_F(PetTouchDispatch, DragSuppressesClicksAndTouchesFor550ms) {
  mark_pet_drag_activity(app(), desktop().clock().now());
  advance(549ms);
  EXPECT_FALSE(touch("tail"));
  EXPECT_FALSE(dispatch_deduped_pet_click_open_optimizer(app()));
  advance(1ms);
  // Accepted 1 ms after a refused touch, so a refusal caused by a drag does not use up the 260 ms
  // slot.
  EXPECT_TRUE(touch("tail"));
  EXPECT_EQ(cues(), std::vector{ClipCue::PetTail});
  EXPECT_TRUE(events("kivo://pet-pat-feedback").empty());

  // A native drag in progress drops everything however old the last recorded activity is.
  state().activity.lock()->begin_native_drag();
  advance(10s);
  EXPECT_FALSE(touch("head"));
  EXPECT_FALSE(dispatch_deduped_pet_click_open_optimizer(app()));
  // cues() returns what was played since its previous call, so the tail cue read above is gone.
  EXPECT_TRUE(cues().empty());
  EXPECT_EQ(events("kivo://pet-touch-feedback").size(), 1u);
}

TEST_F(PetTouchDispatch, ComboOnTheHeadPlaysComboCueWithoutPatFeedback) {
  touch("head");
  advance(2s);
  touch("tail");
  advance(2500ms);
  // Touches at 0, 2 and 4.5 s: the third falls on the last instant of the window. The combo cue
  // then replaces the pat cue.
  EXPECT_TRUE(touch("head"));
  EXPECT_EQ(cues(), (std::vector{ClipCue::PetPat, ClipCue::PetTail, ClipCue::PetCombo}));
  auto feedback = events("kivo://pet-touch-feedback");
  ASSERT_EQ(feedback.size(), 3u);
  EXPECT_EQ(feedback[2], R"({"zone":"head","comboCount":3,"comboTriggered":true})");
  EXPECT_EQ(events("kivo://pet-pat-feedback").size(), 1u);  // the first touch only
}

TEST_F(PetTouchDispatch, FocusGoesBackUnlessThePanelIsShown) {
  desktop().workspace.add_app({4242, "Editor", "org.editor"});
  (void)state().previous_app_pid.set(std::optional<std::int32_t>(4242));
  state().pet_focused.store(true);
  state().optimizer_visible.store(true);
  EXPECT_TRUE(touch("head"));
  EXPECT_TRUE(state().pet_focused.load());
  EXPECT_FALSE(desktop().log.contains("workspace.activate 4242"));

  state().optimizer_visible.store(false);
  // Longer than the 260 ms slot; a shorter gap would get the second touch dropped as a repeat.
  advance(300ms);
  EXPECT_TRUE(touch("head"));
  EXPECT_FALSE(state().pet_focused.load());
  EXPECT_TRUE(desktop().log.contains("workspace.activate 4242"));
}

TEST_F(PetTouchDispatch, ClickOpensThePanelOncePer260ms) {
  auto first = started->invoke("toggle_optimizer_window_from_pet", json::Value::object())->value();
  ASSERT_TRUE(first && first->is_object());
  EXPECT_EQ(first->find("visible")->as_bool(), true);
  EXPECT_TRUE(window("optimizer").visible);
  advance(100ms);
  // A press inside the slot answers null. Had it toggled again, the panel just opened would be
  // hidden.
  EXPECT_TRUE(started->invoke("toggle_optimizer_window_from_pet", json::Value::object())->value()->is_null());
  EXPECT_TRUE(window("optimizer").visible);
  // Touches have their own slot.
  EXPECT_TRUE(touch("head"));
}

TEST_F(PetTouchDispatch, NotifyUserDraggedPetLandsOnlyANativeDrag) {
  started->invoke("notify_user_dragged_pet", json::Value::object());
  EXPECT_TRUE(events("kivo://pet-drag-motion").empty());
  EXPECT_TRUE(cues().empty());
  EXPECT_TRUE(*state().last_pet_drag_at.get());

  // With a native drag active, the same command also ends the drag, plays the landing cue and
  // emits the landed motion; before, it just recorded the time.
  state().activity.lock()->begin_native_drag();
  started->invoke("notify_user_dragged_pet", json::Value::object());
  EXPECT_FALSE(state().activity.lock()->native_drag_active());
  EXPECT_EQ(cues(), std::vector{ClipCue::PetLand});
  EXPECT_EQ(events("kivo://pet-drag-motion"),
            std::vector<std::string>{R"({"phase":"landed","vx":0.0,"vy":0.0,"railSliding":false})"});
}

}  // namespace
}  // namespace kivo::lib
