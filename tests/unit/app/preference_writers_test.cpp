// Every writer of the stored preferences on the started program: a setting changed through one
// path is still there after a restart, whatever the panel saves afterwards from the copy it loaded
// before, and whatever other native writer saves at the same time.
#include <latch>
#include <thread>

#include "magic/magic_cast.hpp"
#include "shell/magic_host.hpp"
#include "app/perch/perch_preferences.hpp"
#include "app/settings/settings_routes.hpp"
#include "window_fixture.hpp"

namespace kivo::lib::testing {
namespace {

struct PreferenceWriters : WindowFixture {
  json::Value call(const std::string& command, json::Value args = json::Value::object()) {
    auto reply = started->invoke(command, std::move(args), "optimizer");
    EXPECT_EQ(reply->error(), std::nullopt) << command;
    return reply->value().value_or(json::Value());
  }
  // A new program on the same files: setup loads what is on disk.
  user_settings::StoredUserPreferences after_restart() {
    started = std::make_unique<StartedApp>();
    load_preferences_at_setup(app());
    return *state().preferences.get();
  }
};

// The panel loaded its copy, then another path changed a setting, then the user changed the
// language, the volume and the triage chip in the panel, which saves those fields from that copy.
TEST_F(PreferenceWriters, APanelSaveFromAnOlderCopyKeepsWhatOtherPathsStored) {
  struct Path {
    const char* name;
    std::function<void()> change;
    std::function<bool(const user_settings::StoredUserPreferences&)> kept;
  };
  const std::vector<Path> paths{
      {"release channel", [&] { call("set_release_channel", json::Value::object({{"channel", "beta"}})); },
       [](const auto& p) { return p.releaseChannel == user_settings::ReleaseChannel::Beta; }},
      {"auto-perch switch", [&] { call("set_auto_perch_enabled", json::Value::object({{"enabled", false}})); },
       [](const auto& p) { return !p.autoPerchEnabled; }},
      // The first press asks, the second gives the consent and casts.
      {"consent through the magic shortcut",
       [&] {
         trigger_magic_shortcut(magic_host(app()));
         run();
         trigger_magic_shortcut(magic_host(app()));
         run();
       },
       [](const auto& p) { return p.magicOptimize.consentGranted; }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    std::filesystem::remove_all(home / "sim.kivo");
    started = std::make_unique<StartedApp>();
    call("save_user_preferences", json::Value::object({{"preferences", json::encode(user_settings::default_preferences())}}));
    const json::Value panel_copy = *call("get_user_preferences").find("preferences");

    path.change();
    ASSERT_TRUE(path.kept(*state().preferences.get()));

    json::Value edited = panel_copy;
    edited.find("audio")->set("typingVolume", 0.2);
    edited.find("magicOptimize")->set("triageMode", "on");
    edited.set("clientProfile", json::Value::object({{"locale", "en"}, {"triageMode", "on"}}));
    call("save_user_preferences",
         json::Value::object({{"preferences", edited},
                              {"changed", json::Value::array({"audio.typingVolume", "magicOptimize.triageMode", "clientProfile"})}}));
    if (std::string(path.name) == "auto-perch switch") {
      EXPECT_FALSE(state().activity.lock()->perch().perching_enabled());
    }

    const auto restarted = after_restart();
    EXPECT_TRUE(path.kept(restarted));
    EXPECT_FLOAT_EQ(restarted.audio.typingVolume, 0.2f);
    EXPECT_EQ(restarted.magicOptimize.triageMode, "on");
    EXPECT_EQ(restarted.clientProfile.find("locale")->as_string(), "en");
  }
}

// The auto-perch switch (saved on the command's own thread) and the release channel, started
// together round after round: both changes survive every interleaving.
TEST_F(PreferenceWriters, AutoPerchAndReleaseChannelTogetherKeepBoth) {
  for (int round = 0; round < 12; ++round) {
    const bool off = round % 2 == 0;
    std::latch start(2);
    std::thread perch([&] {
      start.arrive_and_wait();
      persist_auto_perch_enabled(app(), !off);
    });
    std::thread channel([&] {
      start.arrive_and_wait();
      ASSERT_TRUE(user_settings::set_release_channel(make_preferences_host(app()), off ? "beta" : "stable").ok());
    });
    perch.join();
    channel.join();
    const auto on_disk =
        user_settings::load_preferences_internal(home / "sim.kivo", user_settings::keychain_use(app().platform())).preferences;
    ASSERT_EQ(on_disk.autoPerchEnabled, !off) << "round " << round;
    ASSERT_EQ(on_disk.releaseChannel, off ? user_settings::ReleaseChannel::Beta : user_settings::ReleaseChannel::Stable)
        << "round " << round;
  }
  const auto restarted = after_restart();
  EXPECT_TRUE(restarted.autoPerchEnabled);
  EXPECT_EQ(restarted.releaseChannel, user_settings::ReleaseChannel::Stable);
}

// On a fresh home both pages load, find no file and send their first record; the user (or a test)
// may save in between. Whatever the order, the first record stored stands and every later first
// record gets it back, so a page's defaults never replace what another writer stored.
TEST_F(PreferenceWriters, APagesFirstRecordNeverReplacesOneStoredMeanwhile) {
  auto first_record = [&](json::Value record) {
    return call("save_user_preferences", json::Value::object({{"preferences", std::move(record)},
                                                              {"changed", json::Value::array({"clientProfile", "autoClearOnOpen"})},
                                                              {"ifAbsent", true}}));
  };
  const json::Value defaults = json::encode(user_settings::default_preferences());
  json::Value chosen = json::encode(user_settings::default_preferences());
  chosen.set("clientProfile", json::Value::object({{"locale", "en"}}));
  chosen.set("autoClearOnOpen", true);
  auto locale_of = [](const user_settings::StoredUserPreferences& p) {
    const json::Value* locale = p.clientProfile.find("locale");
    return locale ? locale->as_string() : std::string();
  };
  struct Order {
    const char* name;
    int user_save_after;  // how many first records come before the user's save
  };
  for (const Order order : {Order{"user saves between the two pages' first records", 1},
                            Order{"user saves before both", 0}}) {
    SCOPED_TRACE(order.name);
    std::filesystem::remove_all(home / "sim.kivo");
    started = std::make_unique<StartedApp>();
    ASSERT_EQ(call("get_user_preferences").find("existsOnDisk")->as_bool(), false);
    for (int page = 0; page < 2; ++page) {
      if (page == order.user_save_after) call("save_user_preferences", json::Value::object({{"preferences", chosen}}));
      const json::Value answer = first_record(defaults);
      // Whichever page sends it, a first record that comes after the user's save answers with that save.
      if (page >= order.user_save_after) {
        const json::Value* profile = answer.find("clientProfile");
        const json::Value* locale = profile ? profile->find("locale") : nullptr;
        EXPECT_EQ(locale ? locale->as_string() : "", "en") << "page " << page;
      }
    }
    const auto restarted = after_restart();
    EXPECT_EQ(locale_of(restarted), "en");
    EXPECT_TRUE(restarted.autoClearOnOpen);
  }
  // Alone on a fresh home, the first record is stored as sent.
  std::filesystem::remove_all(home / "sim.kivo");
  started = std::make_unique<StartedApp>();
  first_record(chosen);
  const auto alone = after_restart();
  EXPECT_EQ(locale_of(alone), "en");
  EXPECT_TRUE(alone.autoClearOnOpen);
}

// The perch switch tells the pages, so a page's copy follows it.
TEST_F(PreferenceWriters, TheAutoPerchSwitchAnnouncesTheSavedRecord) {
  call("set_auto_perch_enabled", json::Value::object({{"enabled", false}}));
  const auto updates = events("kivo://user-preferences-updated");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_NE(updates[0].find(R"("autoPerchEnabled":false)"), std::string::npos);
}

}  // namespace
}  // namespace kivo::lib::testing
