/*
 * Switches the companion off and on through its page command and the tray entry, then checks that
 * the places showing the state agree: the activity flag, companion-enabled.json, the tray label,
 * the change event and the audio channel. Commands go through started->invoke, which runs the main
 * thread before it returns, while a tray choice is followed by an explicit run(). The last two
 * tests make a switch fail, at the file write and at the I/O lock, and check how much has changed
 * by then.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/pet/companion_switch.hpp"
#include "settings/companion_files.hpp"
#include "app/tray/tray_menu.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

class CompanionSwitch : public testing::WindowFixture {
 protected:
  // The flag is set directly in the shared state, so setup itself saves no file, and the
  // poisoned-lock test can take a missing file as proof that nothing was written.
  CompanionSwitch() {
    state().activity.lock()->store_companion_enabled(true);
    EXPECT_TRUE(build_tray(app()).ok());
  }
  std::filesystem::path enabled_file() { return home / "sim.kivo" / "companion-enabled.json"; }
  // A missing file gives an empty string, because a stream that failed to open yields no
  // characters.
  std::string file_bytes() {
    std::ifstream in(enabled_file(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::string tray_label() { return desktop().menus.find_item("toggle_companion")->label; }
  bool companion_on() { return state().activity.lock()->companion_enabled(); }
  // The companion-active messages sent to the audio thread, in order.
  std::vector<bool> audio_switches() {
    std::vector<bool> out;
    audio_engine::AudioCommand cmd;
    // With a deadline of now the loop drains what is already queued and does not wait for more.
    // Messages are consumed, so a second call would return only later ones.
    while (audio_rx->recv_until(std::chrono::steady_clock::now(), cmd) ==
           audio_engine::Receiver<audio_engine::AudioCommand>::Outcome::Message)
      if (auto* s = std::get_if<audio_engine::SetCompanionActive>(&cmd)) out.push_back(s->active);
    return out;
  }
};

TEST_F(CompanionSwitch, OffWritesFalseRelabelsAndSurvivesARestart) {
  auto reply = started->invoke("set_companion_enabled", json::Value::object({{"enabled", false}}));
  EXPECT_EQ(reply->value(), json::Value(false));
  EXPECT_EQ(file_bytes(), "false");
  EXPECT_EQ(std::filesystem::file_size(enabled_file()), 5u);
  EXPECT_FALSE(companion_on());
  EXPECT_EQ(tray_label(), "▶ 伴写与打字音效：已暂停（点击恢复）");
  EXPECT_EQ(events("kivo://companion-enabled-changed"), std::vector<std::string>{"false"});
  // One switch-off sends the message twice, and both must say false.
  EXPECT_EQ(audio_switches(), (std::vector{false, false}));
  EXPECT_EQ(started->invoke("get_companion_enabled", json::Value::object())->value(), json::Value(false));
  EXPECT_FALSE(companion_config::load_enabled(enabled_file().parent_path()));
}

TEST_F(CompanionSwitch, OnWhileOnRewritesAndEmits) {
  EXPECT_EQ(started->invoke("set_companion_enabled", json::Value::object({{"enabled", true}}))->value(),
            json::Value(true));
  EXPECT_EQ(file_bytes(), "true");
  EXPECT_EQ(events("kivo://companion-enabled-changed"), std::vector<std::string>{"true"});
}

TEST_F(CompanionSwitch, TrayEntryFlipsTheSwitch) {
  desktop().menus.choose("toggle_companion");
  run();
  EXPECT_FALSE(companion_on());
  EXPECT_EQ(file_bytes(), "false");
  started->invoke("set_app_locale", json::Value::object({{"locale", "en"}}));
  desktop().menus.choose("toggle_companion");
  run();
  EXPECT_TRUE(companion_on());
  EXPECT_EQ(tray_label(), "✓ Companion & Typing SFX: On (Click to Pause)");
}

// Switching off takes effect even when saving it fails, so a rejected reply here does not mean
// that the state is unchanged.
TEST_F(CompanionSwitch, UnwritableFileRejectsYetTrayAndEventsShowTheCompanionStopped) {
  // A directory in the file's place makes the write fail.
  std::filesystem::create_directories(enabled_file() / "blocker");
  auto reply = started->invoke("set_companion_enabled", json::Value::object({{"enabled", false}}));
  ASSERT_TRUE(reply->error().has_value());
  EXPECT_FALSE(reply->error()->empty());
  EXPECT_FALSE(companion_on());
  EXPECT_EQ(tray_label(), "▶ 伴写与打字音效：已暂停（点击恢复）");
  EXPECT_EQ(events("kivo://companion-enabled-changed"), std::vector<std::string>{"false"});

  // Switching on fails before anything changed: the tray keeps the state the program is in.
  desktop().bridge.clear_emitted();
  EXPECT_TRUE(started->invoke("set_companion_enabled", json::Value::object({{"enabled", true}}))->error());
  EXPECT_FALSE(companion_on());
  EXPECT_EQ(tray_label(), "▶ 伴写与打字音效：已暂停（点击恢复）");
  // The events were cleared after the first half, so an empty list means that this attempt emitted
  // nothing.
  EXPECT_TRUE(events("kivo://companion-enabled-changed").empty());
}

TEST_F(CompanionSwitch, PoisonedIoLockRejectsWithoutChange) {
  poison(state().companion_io_lock);
  auto reply = started->invoke("set_companion_enabled", json::Value::object({{"enabled", false}}));
  EXPECT_EQ(reply->error(), std::optional<std::string>("poisoned lock: another task failed inside"));
  EXPECT_TRUE(companion_on());
  EXPECT_FALSE(std::filesystem::exists(enabled_file()));
}

}  // namespace
}  // namespace kivo::lib
