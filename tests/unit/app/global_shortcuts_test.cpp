/*
 * Checks the two system-wide shortcuts, one toggling the panel and one casting the magic, against
 * a simulated registry where a combination can be marked as taken. Shortcuts arrive from setup, an
 * update command, a preference save or a direct sync, and the tests compare what is registered
 * with the status the program reports and, for the magic one, with the stored preferences.
 * Registrations are compared in order, the panel's before the magic one's. Tests of updates run
 * setup first, so that a refused change has a previous shortcut to keep.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/shortcuts/global_shortcuts.hpp"
#include "prompt/expert_roles.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

// The parse result is unwrapped unchecked, so pass only texts that are known to parse.
platform::Accelerator key(const char* text) { return platform::parse_accelerator(text).value(); }

class GlobalShortcuts : public testing::WindowFixture {
 protected:
  // Gives the registry's own spelling, which can differ from the text that was typed:
  // "Ctrl+Shift+M" comes back as "Control+Shift+M".
  std::vector<std::string> registered() {
    std::vector<std::string> out;
    for (const auto& a : desktop().shortcuts.registered()) out.push_back(a.to_string());
    return out;
  }
  // The reply's value is dereferenced, so the command must succeed. Comparing the written JSON
  // also pins the field order and the null error.
  std::string status(const char* command) {
    return json::write(*started->invoke(command, json::Value::object())->value());
  }
  std::shared_ptr<platform::sim::RecordingReply> update(const char* command, const char* shortcut) {
    return started->invoke(command, json::Value::object({{"shortcut", shortcut}}));
  }
  // Changes only the preferences in memory. Nothing is registered or saved until a later call
  // reads them, and the lock is released on return, before that call.
  void set_magic(bool enabled, const char* shortcut = "Alt+E") {
    auto prefs = state().preferences.lock();
    prefs->magicOptimize.enabled = enabled;
    prefs->magicOptimize.shortcut = shortcut;
  }
};

TEST_F(GlobalShortcuts, SetupRegistersBothAndFallsBackToAltS) {
  register_shortcuts_at_setup(app());
  EXPECT_EQ(registered(), (std::vector<std::string>{"Alt+Space", "Alt+E"}));

  // Both the registry and the program's own record of it are emptied, so that the second setup
  // starts like a first one.
  desktop().shortcuts.unregister_all();
  (void)state().registered_shortcuts.set({});
  desktop().shortcuts.set_taken(key("Alt+Space"), true);
  register_shortcuts_at_setup(app());
  EXPECT_EQ(registered(), (std::vector<std::string>{"Alt+S", "Alt+E"}));
  EXPECT_EQ(status("get_global_shortcut_status"), R"({"shortcut":"Alt+S","registered":true,"error":null})");
}

TEST_F(GlobalShortcuts, StoredMagicThatDoesNotParseLeavesOnlyThePanel) {
  set_magic(true, "Alt+Nope+E");
  register_shortcuts_at_setup(app());
  EXPECT_EQ(registered(), std::vector<std::string>{"Alt+Space"});
  auto magic = magic_shortcut_status(app());
  EXPECT_FALSE(magic.registered);
  ASSERT_TRUE(magic.error);
  EXPECT_TRUE(magic.error->starts_with("无效的魔法快捷键格式「Alt+Nope+E」: ")) << *magic.error;
  // The status names Alt+E although the preferences hold "Alt+Nope+E"; the text that did not parse
  // appears only in the error.
  EXPECT_EQ(magic.shortcut, "Alt+E");
}

// The steps build on each other: the first makes Alt+K the panel shortcut, and the later ones rely
// on it, so their order matters.
TEST_F(GlobalShortcuts, OutcomeTable) {
  register_shortcuts_at_setup(app());

  // Blanks around the text are dropped before registering and storing.
  EXPECT_EQ(json::write(*update("update_global_shortcut", "  Alt+K  ")->value()),
            R"({"shortcut":"Alt+K","registered":true,"error":null})");
  EXPECT_EQ(registered(), (std::vector<std::string>{"Alt+K", "Alt+E"}));

  // The same shortcut in other words is refused for the magic one, with the text as typed.
  EXPECT_EQ(update("update_magic_shortcut", "option + k")->error(),
            std::optional<std::string>("魔法快捷键「option + k」不能与打开面板快捷键相同"));
  EXPECT_EQ(registered(), (std::vector<std::string>{"Alt+K", "Alt+E"}));
  // The refusal went to the caller alone; the stored status still describes the working Alt+E and
  // carries no error.
  EXPECT_EQ(status("get_magic_shortcut_status"), R"({"shortcut":"Alt+E","registered":true,"error":null})");

  // A refused panel shortcut leaves the previous one in force.
  desktop().shortcuts.set_taken(key("Ctrl+J"), true);
  auto refused = update("update_global_shortcut", "Ctrl+J");
  ASSERT_TRUE(refused->error());
  EXPECT_TRUE(refused->error()->starts_with("无法注册面板快捷键「Ctrl+J」（可能已被占用）: ")) << *refused->error();
  EXPECT_EQ(registered(), (std::vector<std::string>{"Alt+K", "Alt+E"}));
  EXPECT_EQ(status("get_global_shortcut_status"), R"({"shortcut":"Alt+K","registered":true,"error":null})");

  // So does a text that does not parse: the user keeps a working panel shortcut.
  auto unparsable = update("update_global_shortcut", "Alt+");
  ASSERT_TRUE(unparsable->error());
  EXPECT_TRUE(unparsable->error()->starts_with("无效的面板快捷键格式「Alt+」: ")) << *unparsable->error();
  EXPECT_EQ(registered(), (std::vector<std::string>{"Alt+K", "Alt+E"}));

  // The current shortcut itself taken by another program: rejected, nothing left for the panel.
  desktop().shortcuts.set_taken(key("Alt+K"), true);
  // The previous shortcut is the same taken combination, so going back to it cannot help, unlike
  // after the refused Ctrl+J. The status below still names Alt+K, but as not registered.
  EXPECT_TRUE(update("update_global_shortcut", "Alt+K")->error());
  EXPECT_EQ(registered(), std::vector<std::string>{"Alt+E"});
  auto panel = global_shortcut_status(app());
  EXPECT_FALSE(panel.registered);
  EXPECT_EQ(panel.shortcut, "Alt+K");
}

TEST_F(GlobalShortcuts, MagicFeatureOffRegistersNothingForIt) {
  set_magic(false);
  auto [panel, magic] = sync_global_shortcuts(app(), "Alt+Space", " Alt+M ", false);
  ASSERT_TRUE(panel.ok());
  ASSERT_TRUE(magic.ok());
  // A feature that is off counts as success, not as an error: the result is ok with registered
  // false, and the text is still trimmed from " Alt+M " to "Alt+M".
  EXPECT_EQ(magic.value(), (ShortcutStatus{"Alt+M", false, std::nullopt}));
  EXPECT_EQ(registered(), std::vector<std::string>{"Alt+Space"});
  EXPECT_EQ(status("get_magic_shortcut_status"), R"({"shortcut":"Alt+M","registered":false,"error":null})");
}

TEST_F(GlobalShortcuts, PreferenceSaveResynchronisesTheMagicShortcut) {
  register_shortcuts_at_setup(app());
  auto loaded = *started->invoke("get_user_preferences", json::Value::object())->value();
  // This is a copy of the whole preferences object. Both saves below send it back complete, with
  // only the magicOptimize fields edited.
  json::Value prefs = *loaded.find("preferences");
  prefs.find("magicOptimize")->set("enabled", false);
  ASSERT_TRUE(started->invoke("save_user_preferences", json::Value::object({{"preferences", prefs}}))->value());
  EXPECT_EQ(registered(), std::vector<std::string>{"Alt+Space"});

  prefs.find("magicOptimize")->set("enabled", true);
  prefs.find("magicOptimize")->set("shortcut", "Alt+J");
  ASSERT_TRUE(started->invoke("save_user_preferences", json::Value::object({{"preferences", prefs}}))->value());
  EXPECT_EQ(registered(), (std::vector<std::string>{"Alt+Space", "Alt+J"}));
}

TEST_F(GlobalShortcuts, PressesToggleThePanelOrCastAndReleasesDoNothing) {
  register_shortcuts_at_setup(app());
  // The release comes first, while the panel is hidden, so a handler that also reacted to releases
  // would show the panel and fail the next check.
  desktop().shortcuts.press(key("Alt+Space"), platform::ShortcutState::Released);
  run();
  EXPECT_FALSE(window("optimizer").visible);
  desktop().shortcuts.press(key("Alt+Space"));
  run();
  EXPECT_TRUE(window("optimizer").visible);

  // The lower-case spelling parses to the same combination as the registered Alt+E, so the press
  // reaches the magic shortcut. The panel must stay as it was.
  desktop().shortcuts.press(key("alt+e"));
  run();
  EXPECT_EQ(events("kivo://magic-state").size(), 1u);
  EXPECT_TRUE(window("optimizer").visible);

  desktop().shortcuts.press(key("Alt+Space"));
  run();
  EXPECT_FALSE(window("optimizer").visible);
}

TEST_F(GlobalShortcuts, MagicUpdateIsSavedAndAnnounced) {
  register_shortcuts_at_setup(app());
  EXPECT_EQ(json::write(*update("update_magic_shortcut", " Ctrl+Shift+M ")->value()),
            R"({"shortcut":"Ctrl+Shift+M","registered":true,"error":null})");
  EXPECT_EQ(registered(), (std::vector<std::string>{"Alt+Space", "Control+Shift+M"}));
  // The preferences keep the trimmed text as typed, "Ctrl+Shift+M", while the registry above
  // reports "Control+Shift+M".
  EXPECT_EQ(state().preferences.lock()->magicOptimize.shortcut, "Ctrl+Shift+M");
  EXPECT_TRUE(state().prefs_persisted.load());
  std::ifstream saved(home / "sim.kivo" / "user_preferences.json");
  std::string text((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_NE(text.find("Ctrl+Shift+M"), std::string::npos);
  EXPECT_EQ(events("kivo://user-preferences-updated").size(), 1u);
  auto magic_state = events("kivo://magic-state");
  ASSERT_EQ(magic_state.size(), 1u);
  // The bubble shows the shortcut in its display form.
  const std::string label = magic_optimizer::format_shortcut_display("Ctrl+Shift+M");
  EXPECT_NE(magic_state[0].find(R"("shortcutLabel":")" + label + "\""), std::string::npos);
}

TEST_F(GlobalShortcuts, MagicUpdateThatCannotBeSavedPutsThePreviousBack) {
  register_shortcuts_at_setup(app());
  // A directory where the preferences file belongs makes every save fail.
  std::filesystem::create_directories(home / "sim.kivo" / "user_preferences.json" / "x");
  auto reply = update("update_magic_shortcut", "Alt+M");
  ASSERT_TRUE(reply->error());
  // The failed save is undone in three places, the registry, the preferences in memory and the
  // reported status, so that all of them name Alt+E again.
  EXPECT_EQ(registered(), (std::vector<std::string>{"Alt+Space", "Alt+E"}));
  EXPECT_EQ(state().preferences.lock()->magicOptimize.shortcut, "Alt+E");
  EXPECT_EQ(status("get_magic_shortcut_status"), R"({"shortcut":"Alt+E","registered":true,"error":null})");

  // Presses follow the registration in force.
  desktop().shortcuts.press(key("Alt+E"));
  run();
  // Events have been collected since the test began, so a count of one also shows that the failed
  // update announced no magic state of its own.
  EXPECT_EQ(events("kivo://magic-state").size(), 1u);
}

}  // namespace
}  // namespace kivo::lib
