/*
 * Builds the tray menu on a simulated desktop, chooses entries by id, and compares labels, marks
 * and effects. The texts come from several sources: the locale, the registered panel shortcut, the
 * companion switch, the login item and the overlay file. A change made directly in one of these
 * shows only once something refreshes the tray, so the tests change a source, trigger a refresh
 * and then read the labels again. Quitting is followed through its farewell pause, including what
 * a second launch is told meanwhile.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/run/instance_lock.hpp"
#include "app/shortcuts/global_shortcuts.hpp"
#include "app/tray/tray_menu.hpp"
#include "settings/companion_overlay.hpp"
#include "window_fixture.hpp"
#include "eventually.hpp"

namespace kivo::lib {
namespace {

using namespace std::chrono_literals;

class TrayMenu : public testing::WindowFixture {
 protected:
  // A missing item gives a text naming its id, so a failed comparison says which entry is absent.
  std::string label(std::string_view id) {
    auto item = desktop().menus.find_item(id);
    return item ? item->label : "<missing " + std::string(id) + ">";
  }
  // Uses value() so that an unknown id fails instead of passing for an unchecked entry.
  bool checked(std::string_view id) { return desktop().menus.find_item(id).value().checked; }
  void choose(const char* id) {
    desktop().menus.choose(id);
    // Lets the work queued by the choice finish, so the caller can check its effect at once.
    run();
  }
  // The folder must exist before the stream opens the file, and the temporary stream closes it at
  // the end of the statement, ready for the tray to read.
  void write_overlay(std::string_view text) {
    std::filesystem::create_directories(home / "sim.kivo");
    std::ofstream(home / "sim.kivo" / "companion.custom.json") << text;
  }
};

TEST_F(TrayMenu, BuiltInChineseThenRelabelledForEnglish) {
  // Set before the tray is built, because the first label of the companion entry is taken from it.
  state().activity.lock()->store_companion_enabled(true);
  ASSERT_TRUE(build_tray(app()).ok());
  EXPECT_TRUE(desktop().log.contains("tray.create Kivo · 提示词优化助手 (Alt+Space)"));
  const std::vector<std::pair<const char*, const char*>> chinese = {
      {"toggle_opt", "✦ 打开 / 收起提示词面板 (Alt+Space)"},
      {"toggle_companion", "✓ 伴写与打字音效：已开启（点击暂停）"},
      {"persona_submenu", "陪伴性格预设"},
      {"tempo_submenu", "陪伴打扰度"},
      {"tempo:balanced", "适度回应（默认推荐）"},
      {"tempo:mute1h", "🔕 暂停气泡说话 1 小时"},
      {"open_companion_settings", "自定义性格微调与词包…"},
      {"toggle_autostart", "○ 开机自动启动：未开启"},
      {"reset_pos", "重置Kivo与面板位置"},
      {"quit", "退出Kivo"},
  };
  for (const auto& [id, text] : chinese) EXPECT_EQ(label(id), text) << id;
  auto menu = desktop().menus.tray_menu();
  // Of the ten ids above, the two beginning with `tempo:` sit inside the tempo submenu, which
  // leaves eight entries at the top level.
  ASSERT_EQ(menu.size(), 8u);
  EXPECT_EQ(menu[2].children.size(), 6u);
  EXPECT_EQ(menu[3].children.size(), 5u);  // three modes, a separator, the mute
  EXPECT_TRUE(checked("persona:fox_gentle"));
  EXPECT_TRUE(checked("tempo:balanced"));
  EXPECT_FALSE(checked("tempo:mute1h"));

  // Only the exact "en" switches; the tooltip stays Chinese.
  for (const char* other : {"en-US", "EN", "zh-CN", ""}) {
    started->invoke("set_app_locale", json::Value::object({{"locale", other}}));
    EXPECT_EQ(label("quit"), "退出Kivo") << other;
  }
  ASSERT_TRUE(desktop().login_item.enable().ok());
  // The login item and the companion switch are both changed without telling the tray. The locale
  // command that follows must read them anew, which is why the English labels say On and Paused.
  state().activity.lock()->store_companion_enabled(false);
  started->invoke("set_app_locale", json::Value::object({{"locale", "en"}}));
  const std::vector<std::pair<std::string, std::string>> english = {
      {"toggle_opt", "✦ Toggle Prompt Optimizer (Alt+Space)"},
      {"toggle_companion", "▶ Companion & Typing SFX: Paused (Click to Resume)"},
      {"persona_submenu", "Companion Persona"},
      {"persona:fox_gentle", std::string(companion_config::PERSONA_PRESETS[0].title_en)},
      {"tempo_submenu", "Presence Tempo"},
      {"tempo:lively", "Lively Cheer (Expressive)"},
      {"tempo:mute1h", "🔕 Mute Speech Bubbles for 1h"},
      {"open_companion_settings", "Customize Persona & Tone Packs…"},
      {"toggle_autostart", "✓ Launch at Login: On"},
      {"reset_pos", "Reset Window Positions"},
      {"quit", "Quit Kivo"},
  };
  for (const auto& [id, text] : english) EXPECT_EQ(label(id), text) << id;
}

// The tray names the panel shortcut actually in force, the way this desktop writes it.
TEST_F(TrayMenu, NamesTheRegisteredPanelShortcutAndFollowsAChange) {
  // Alt+Space is made unavailable before registration, so setup falls back to Alt+S. Registration
  // comes before the tray is built so that the first label already names the fallback.
  desktop().shortcuts.set_taken(platform::parse_accelerator("Alt+Space").value(), true);
  register_shortcuts_at_setup(app());
  ASSERT_TRUE(build_tray(app()).ok());
  EXPECT_EQ(label("toggle_opt"), "✦ 打开 / 收起提示词面板 (Alt+S)");
  EXPECT_EQ(desktop().menus.tray_tooltip(), "Kivo · 提示词优化助手 (Alt+S)");

  ASSERT_TRUE(started->invoke("update_global_shortcut", json::Value::object({{"shortcut", "CmdOrCtrl+Shift+K"}}))
                  ->value());
  // The accelerator is shown in the desktop's own form: CmdOrCtrl becomes Ctrl, and Shift is
  // written first whatever order was asked for.
  EXPECT_EQ(label("toggle_opt"), "✦ 打开 / 收起提示词面板 (Shift+Ctrl+K)");
  EXPECT_EQ(desktop().menus.tray_tooltip(), "Kivo · 提示词优化助手 (Shift+Ctrl+K)");
  started->invoke("set_app_locale", json::Value::object({{"locale", "en"}}));
  EXPECT_EQ(label("toggle_opt"), "✦ Toggle Prompt Optimizer (Shift+Ctrl+K)");

  // A refused change keeps the shortcut in force, and its name.
  desktop().shortcuts.set_taken(platform::parse_accelerator("Super+F5").value(), true);
  EXPECT_FALSE(started->invoke("update_global_shortcut", json::Value::object({{"shortcut", "Super+F5"}}))->value());
  EXPECT_EQ(label("toggle_opt"), "✦ Toggle Prompt Optimizer (Shift+Ctrl+K)");
}

// `my_own` equals no preset id, so no persona is marked at all, not even the default one. The mute
// ends 1000 ms from now and therefore counts as active when the tray is built.
TEST_F(TrayMenu, MarksFollowTheOverlayByExactComparison) {
  const auto now_ms = desktop().clock().unix_ms_now();
  write_overlay(R"({"activePresetId":"my_own","tempoMode":"lively","muteUntilMs":)" + std::to_string(now_ms + 1000) +
                "}");
  ASSERT_TRUE(build_tray(app()).ok());
  for (const auto& preset : companion_config::PERSONA_PRESETS)
    EXPECT_FALSE(checked("persona:" + std::string(preset.id))) << preset.id;
  EXPECT_TRUE(checked("tempo:lively"));
  EXPECT_TRUE(checked("tempo:mute1h"));
  EXPECT_EQ(label("tempo:mute1h"), "🔕 已暂停气泡说话 1 小时（点击恢复）");

  // No timer: the mark stays until something refreshes the tray.
  advance(2s);
  EXPECT_TRUE(checked("tempo:mute1h"));
  // The clock now stands 2000 ms after the start and the mute ended at 1000 ms, so comparing again
  // clears both the mark and the label.
  sync_tray_persona_and_tempo(app());
  EXPECT_FALSE(checked("tempo:mute1h"));
  EXPECT_EQ(label("tempo:mute1h"), "🔕 暂停气泡说话 1 小时");
}

// The second choice arrives during the farewell of the first. It must neither send another event
// nor change the exit status.
TEST_F(TrayMenu, QuitSaysFarewellOnceAndExitsWithZeroAfterThePause) {
  ASSERT_TRUE(build_tray(app()).ok());
  const auto before = desktop().clock().now();
  choose("quit");
  choose("quit");
  (void)kivo::testing::eventually([&] { return desktop().process.exit_status(); });
  EXPECT_EQ(desktop().process.exit_status(), std::optional<int>(0));
  // Measured from before the first choice, the exit may come later than the pause but never
  // sooner, so the farewell has time to be seen.
  EXPECT_GE(support::elapsed_between(before, desktop().clock().now()), kFarewellPause);
  EXPECT_EQ(events("kivo://pet-farewell"), std::vector<std::string>{"null"});
}

// From the Quit on, through its farewell, a later launch hears that the run is leaving (as after
// a signal) and waits for it to end, rather than being told that its panel is shown.
TEST_F(TrayMenu, FromTheQuitOnALaterLaunchHearsThatTheRunIsLeaving) {
  ASSERT_TRUE(build_tray(app()).ok());
  const std::filesystem::path runtime = home / "runtime";
  ASSERT_TRUE(std::filesystem::create_directory(runtime));
  // Holds the claim as the running program would; the launches below use the same two folders and
  // so meet it.
  auto running = InstanceLock::claim(home / "config", runtime);
  ASSERT_EQ(running->state(), InstanceLock::Claim::Acquired);
  serve_show_panel_requests(*running, app());
  // Each call acts as a fresh launch whose claim ends on return. It yields true only if the
  // instance is found held and the request is answered before the deadline.
  auto answered = [&] {
    auto launch = InstanceLock::claim(home / "config", runtime);
    return launch->state() == InstanceLock::Claim::HeldByAnother &&
           launch->ask_running_instance(InstanceLock::Request::ShowPanel,
                                        std::chrono::steady_clock::now() + kivo::testing::kPatientWait)
               .answered;
  };
  // Shows that the request works before the quit. Without this, the refusal below could just as
  // well come from a server that never answered.
  EXPECT_TRUE(answered());
  choose("quit");
  EXPECT_FALSE(answered()) << "a launch during the farewell was told the panel is shown";
  // Serving was given app(), so it is stopped here while the fixture still keeps the app alive.
  running->stop_serving();
}

// The first choice turns the login item on and the label follows it.
TEST_F(TrayMenu, LaunchAtLoginEntryChangesOnlyWhenTheSwitchWorked) {
  ASSERT_TRUE(build_tray(app()).ok());
  choose("toggle_autostart");
  EXPECT_EQ(label("toggle_autostart"), "✓ 开机自动启动：已开启");
  EXPECT_TRUE(desktop().login_item.is_enabled().value());

  // From here the switch fails, so the second choice must leave the label at "on" instead of
  // showing a change that did not happen.
  desktop().login_item.set_failure("launch agent not writable");
  choose("toggle_autostart");
  EXPECT_EQ(label("toggle_autostart"), "✓ 开机自动启动：已开启");
}

// The same entry opens and closes the panel, depending on whether it is visible.
TEST_F(TrayMenu, PanelEntryTogglesAndResetDocksThePet) {
  ASSERT_TRUE(build_tray(app()).ok());
  choose("toggle_opt");
  EXPECT_TRUE(window("optimizer").visible);
  choose("toggle_opt");
  EXPECT_FALSE(window("optimizer").visible);

  choose("reset_pos");
  // The docked position is taken from a first reset, so the test does not depend on the size of
  // the simulated display.
  const auto docked = window("pet").position;
  desktop().windows.user_move("pet", {docked.x - 400, docked.y - 300});
  run();
  // Makes sure the pet really moved by the 400 and 300 pixels; otherwise the last check would pass
  // even if the second reset did nothing.
  ASSERT_NE(window("pet").position, docked);
  choose("reset_pos");
  EXPECT_EQ(window("pet").position, docked);
}

}  // namespace
}  // namespace kivo::lib
