/*
 * Plays choices in the pet's quick menu and the tray on the simulated desktop and checks what each
 * leaves behind. A choice goes in by item id, the app handles it, and the tests then read the
 * emitted events, the sound cues, the check marks and the overlay JSON file. Emitted events pile
 * up in the bridge, so a test that compares a whole list clears them before the choice it looks
 * at. Popups are checked by the items last shown, with and without a tray host.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/pet/quick_menu.hpp"
#include "app/tray/tray_menu.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

using namespace std::chrono_literals;
using audio_engine::ClipCue;

class QuickMenu : public testing::WindowFixture {
 protected:
  QuickMenu() { EXPECT_TRUE(build_tray(app()).ok()); }
  // Runs the app after the pick, so that what the handler set going is done before a test looks at
  // events, files or check marks.
  void choose(const char* id) {
    desktop().menus.choose(id);
    run();
  }
  std::filesystem::path overlay() { return home / "sim.kivo" / "companion.custom.json"; }
  // Needs an overlay file that is already there and holds valid JSON, since the parse result is
  // dereferenced unchecked; call it only after a choice or the test itself has written one.
  json::Value overlay_json() {
    std::ifstream in(overlay());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return *json::parse(text);
  }
  void english() { started->invoke("set_app_locale", json::Value::object({{"locale", "en"}})); }
};

TEST_F(QuickMenu, QuickSwitchPayloadsAndBubbles) {
  struct Case {
    const char* id;
    bool english;
    // The complete payload, compared as text: key order and the null fields count too.
    const char* notice;
  };
  // A persona choice leaves tempoMode null and a tempo choice leaves presetId null. The last case
  // shows that an id outside the built-in personas is still passed on as presetId, with a general
  // bubble text.
  const Case cases[] = {
      {"persona:fox_gentle", true,
       R"j({"presetId":"fox_gentle","tempoMode":null,"muted1h":null,"bubbleText":"✦ I'm all ears."})j"},
      {"persona:fox_gentle", false,
       R"j({"presetId":"fox_gentle","tempoMode":null,"muted1h":null,"bubbleText":"✦ 耳朵在呢。"})j"},
      {"tempo:balanced", false,
       R"j({"presetId":null,"tempoMode":"balanced","muted1h":null,"bubbleText":"✦ 适度回应（默认推荐）"})j"},
      {"tempo:silent", true,
       R"j({"presetId":null,"tempoMode":"silent","muted1h":null,"bubbleText":"✦ Silent Focus (Flow Mode)"})j"},
      {"persona:not_built_in", true,
       R"j({"presetId":"not_built_in","tempoMode":null,"muted1h":null,"bubbleText":"✦ Ready!"})j"},
  };
  for (const auto& c : cases) {
    started->invoke("set_app_locale", json::Value::object({{"locale", c.english ? "en" : "zh-CN"}}));
    // Events and cues of the previous case or of the locale change would otherwise end up in the
    // exact lists below.
    desktop().bridge.clear_emitted();
    (void)cues();
    choose(c.id);
    EXPECT_EQ(events("kivo://companion-persona-switched"), std::vector<std::string>{c.notice}) << c.id;
    EXPECT_EQ(events("kivo://companion-overlay-updated"), std::vector<std::string>{"null"}) << c.id;
    EXPECT_EQ(cues(), std::vector{ClipCue::BubblePop}) << c.id;
  }
  // Silent was set by the fourth case; the persona chosen after it in the fifth must leave the
  // tempo in the file alone.
  EXPECT_EQ(overlay_json().find("tempoMode")->as_string(), "silent");
}

TEST_F(QuickMenu, ChoosingTheActivePersonaRewritesAndDropsOverrides) {
  std::filesystem::create_directories(overlay().parent_path());
  std::ofstream(overlay()) << R"j({"activePresetId":"sharp_reviewer","overrides":{"tone":"dry"}})j";
  // The file was written behind the app's back, so the tray's check marks follow it only after
  // this call.
  sync_tray_persona_and_tempo(app());
  EXPECT_TRUE(desktop().menus.find_item("persona:sharp_reviewer")->checked);
  choose("persona:sharp_reviewer");
  EXPECT_EQ(overlay_json().find("overrides"), nullptr);
  EXPECT_EQ(events("kivo://companion-persona-switched").size(), 1u);

  choose("persona:lazy_nightowl");
  EXPECT_TRUE(desktop().menus.find_item("persona:lazy_nightowl")->checked);
  EXPECT_FALSE(desktop().menus.find_item("persona:sharp_reviewer")->checked);
}

TEST_F(QuickMenu, MuteTogglesAndAnExpiredMuteMutesAgain) {
  english();
  choose("tempo:mute1h");
  const auto first_deadline = overlay_json().find("muteUntilMs")->as_i64();
  // One hour is 3,600,000 ms. The equality can be exact because the simulated clock stands still
  // between the choice and this read.
  EXPECT_EQ(first_deadline, desktop().clock().unix_ms_now() + 3'600'000);
  EXPECT_TRUE(desktop().menus.find_item("tempo:mute1h")->checked);

  // Still ahead: lifted.
  desktop().bridge.clear_emitted();
  choose("tempo:mute1h");
  EXPECT_EQ(events("kivo://companion-persona-switched"),
            std::vector<std::string>{R"j({"presetId":null,"tempoMode":null,"muted1h":false,"bubbleText":"✦ Speech bubbles resumed!"})j"});

  // Run out (the tray still shows it muted until a refresh): a fresh hour.
  choose("tempo:mute1h");
  // One second past the 3600 s mute. The next choice must go by the stored deadline: going by the
  // check mark would lift the mute and send muted1h false.
  advance(3601s);
  desktop().bridge.clear_emitted();
  choose("tempo:mute1h");
  EXPECT_EQ(events("kivo://companion-persona-switched"),
            std::vector<std::string>{
                R"j({"presetId":null,"tempoMode":null,"muted1h":true,"bubbleText":"✦ Speech muted for 1 hour (animations stay active)"})j"});
}

TEST_F(QuickMenu, FailedOverlayWriteIsHandledSilently) {
  std::filesystem::create_directories(overlay());  // a directory where the file should be
  // Called directly for its result: true means the id is one this menu handles, even though the
  // write failed, while "quit" below is left to others.
  EXPECT_TRUE(handle_companion_quick_menu_action(app(), "tempo:lively"));
  run();
  EXPECT_TRUE(events("kivo://companion-persona-switched").empty());
  EXPECT_TRUE(cues().empty());
  // The default tempo keeps its mark, as lively never reached the file.
  EXPECT_TRUE(desktop().menus.find_item("tempo:balanced")->checked);
  EXPECT_FALSE(handle_companion_quick_menu_action(app(), "quit"));
}

using QuickMenuPopup = testing::WindowFixture;

TEST_F(QuickMenuPopup, ShowsTheDefaultsInTheCurrentLocale) {
  started->invoke("set_app_locale", json::Value::object({{"locale", "en"}}));
  ASSERT_TRUE(started->invoke("popup_pet_quick_menu", json::Value::object())->value()->is_null());
  EXPECT_TRUE(desktop().log.contains("menu.popup pet"));
  auto& menus = desktop().menus;
  EXPECT_TRUE(menus.find_item("persona:fox_gentle")->checked);
  EXPECT_FALSE(menus.find_item("persona:sharp_reviewer")->checked);
  EXPECT_TRUE(menus.find_item("tempo:balanced")->checked);
  EXPECT_FALSE(menus.find_item("tempo:mute1h")->checked);
  EXPECT_EQ(menus.find_item("tempo:mute1h")->label, "🔕 Mute Speech Bubbles for 1h");
  EXPECT_EQ(menus.find_item("open_companion_settings")->label, "✦ Customize Persona & Tone Packs…");
  EXPECT_EQ(menus.find_item("toggle_opt")->label, "Open Prompt Optimizer");
  EXPECT_EQ(menus.find_item("persona_submenu")->label, "Companion Persona");
}

// Flattens a menu to "id=label" texts in order, leaving submenus out. An item with neither id nor
// label becomes a bare "=", which the expected list below relies on.
std::vector<std::string> popup_entries(const std::vector<platform::MenuItem>& menu) {
  std::vector<std::string> entries;
  for (const auto& item : menu)
    if (item.kind != platform::MenuItem::Kind::Submenu) entries.push_back(item.id + "=" + item.label);
  return entries;
}

TEST_F(QuickMenu, WithoutATrayHostTheQuickMenuCarriesTheTraysEntries) {
  english();
  auto popup = [&] {
    EXPECT_TRUE(started->invoke("popup_pet_quick_menu", json::Value::object())->value()->is_null());
    return popup_entries(desktop().menus.last_popup());
  };
  const std::vector<std::string> own{"open_companion_settings=✦ Customize Persona & Tone Packs…",
                                     "toggle_opt=Open Prompt Optimizer"};
  EXPECT_EQ(popup(), own);

  desktop().menus.set_tray_host(false);
  // Enabled first so that the entry starts as On and the choice below has something to turn off.
  ASSERT_TRUE(desktop().login_item.enable().ok());
  auto without_tray = own;
  for (const char* entry : {"=", "toggle_companion=▶ Companion & Typing SFX: Paused (Click to Resume)",
                            "toggle_autostart=✓ Launch at Login: On", "reset_pos=Reset Window Positions",
                            "quit=Quit Kivo"})
    without_tray.push_back(entry);
  EXPECT_EQ(popup(), without_tray);

  // They act as the tray's do, and show the new state at the next popup.
  choose("toggle_autostart");
  EXPECT_FALSE(desktop().login_item.is_enabled().value());
  // Index 4: the menu's own two entries are 0 and 1, the bare "=" is 2 and toggle_companion is 3.
  EXPECT_EQ(popup()[4], "toggle_autostart=○ Launch at Login: Off");

  // A tray host that starts later takes them back.
  desktop().menus.set_tray_host(true);
  EXPECT_EQ(popup(), own);
}

TEST(QuickMenuPopupWithoutPet, IsRejected) {
  platform::sim::SimDesktop desktop;
  // Started without the window fixture, so there is no pet window to open the menu on and the call
  // must answer with an error.
  auto startup = start_up(desktop.platform(), {}, desktop.audio);
  auto shown = popup_pet_quick_menu_internal(*startup.app);
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "未找到桌宠窗口");
}

TEST_F(QuickMenu, PanelEntryTogglesThePanelLikeTheTrays) {
  ASSERT_TRUE(started->invoke("popup_pet_quick_menu", json::Value::object())->value()->is_null());
  choose("toggle_opt");
  EXPECT_TRUE(window("optimizer").visible);
  ASSERT_TRUE(started->invoke("popup_pet_quick_menu", json::Value::object())->value()->is_null());
  choose("toggle_opt");
  EXPECT_FALSE(window("optimizer").visible);

  desktop().bridge.clear_emitted();
  // The panel was just hidden by the second toggle, so this entry has to show it itself as well as
  // send its event.
  choose("open_companion_settings");
  EXPECT_TRUE(window("optimizer").visible);
  EXPECT_EQ(events("kivo://open-companion-settings"), std::vector<std::string>{"null"});
}

}  // namespace
}  // namespace kivo::lib
