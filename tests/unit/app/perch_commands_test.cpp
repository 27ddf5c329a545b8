#include "settings/preferences_file.hpp"
#include "support/json_writer.hpp"
#include "window_fixture.hpp"

namespace kivo::lib::testing {
namespace {

struct PerchCommands : WindowFixture {
  json::Value call(const std::string& command, json::Value args = json::Value::object()) {
    auto reply = started->invoke(command, std::move(args), "optimizer");
    EXPECT_TRUE(reply->answered()) << command;
    EXPECT_EQ(reply->error(), std::nullopt) << command;
    return reply->value().value_or(json::Value());
  }
  // The switch is saved before the command answers.
  user_settings::StoredUserPreferences on_disk() {
    return user_settings::load_preferences_internal(home / "sim.kivo", user_settings::keychain_use(app().platform()))
        .preferences;
  }
};

TEST_F(PerchCommands, ReadTheStateWithTheTrustInTheRecordsKeyOrder) {
  desktop().accessibility.set_trusted(true);
  EXPECT_EQ(json::write(call("get_perch_settings")),
            R"({"autoPerchEnabled":true,"accessibilityTrusted":true,"currentlyPerched":false,"targetApp":null,"targetSource":null})");
}

TEST_F(PerchCommands, SwitchingOffAnswersTheNewStateAndReachesTheFile) {
  const auto generation = state().activity.lock()->generation();
  json::Value status = call("set_auto_perch_enabled", json::Value::object({{"enabled", false}}));
  EXPECT_FALSE(status.find("autoPerchEnabled")->as_bool());
  EXPECT_FALSE(status.find("currentlyPerched")->as_bool());
  EXPECT_GT(state().activity.lock()->generation(), generation);
  EXPECT_FALSE(state().activity.lock()->perch().perching_enabled());
  EXPECT_FALSE(on_disk().autoPerchEnabled);
  EXPECT_TRUE(call("set_auto_perch_enabled", json::Value::object({{"enabled", true}})).find("autoPerchEnabled")->as_bool());
  EXPECT_NE(started->invoke("set_auto_perch_enabled", json::Value::object({{"enabled", 1}}), "optimizer")->error(),
            std::nullopt);
}

TEST_F(PerchCommands, AskingForAccessibilityPromptsOnlyWhenNotTrusted) {
  desktop().accessibility.set_trusted(false);
  EXPECT_FALSE(call("request_accessibility_permission").find("accessibilityTrusted")->as_bool());
  desktop().accessibility.set_trusted(true);
  EXPECT_TRUE(call("request_accessibility_permission").find("accessibilityTrusted")->as_bool());
}

// Where access is a desktop-wide switch, the user's request turns it on and says which open
// applications need a restart; where the desktop refuses, it says so; nothing is done twice.
TEST_F(PerchCommands, TheUsersRequestSaysWhatItDid) {
  desktop().accessibility.set_trusted(false);
  desktop().workspace.set_windows({platform::ListedWindow{0, 70, "Notes", platform::Rect{0, 0, 800, 600}, 9, 1.0},
                                   platform::ListedWindow{0, 71, "Терминал", platform::Rect{0, 0, 800, 600}, 10, 1.0},
                                   platform::ListedWindow{0, 71, "Терминал", platform::Rect{0, 0, 400, 300}, 11, 1.0},
                                   platform::ListedWindow{20, 72, "Panel", platform::Rect{0, 0, 800, 30}, 12, 1.0}});
  desktop().accessibility.app_node(70);
  desktop().accessibility.app_node(71);

  desktop().accessibility.set_desktop_switch(false);
  json::Value refused = call("request_accessibility_permission");
  EXPECT_FALSE(refused.find("accessibilityTrusted")->as_bool());
  EXPECT_EQ(json::write(*refused.find("accessibilityRequest")),
            R"({"outcome":"unavailable","reason":"refused","restartApps":[]})");

  desktop().accessibility.set_desktop_switch(true, {71});
  json::Value on = call("request_accessibility_permission");
  EXPECT_TRUE(on.find("accessibilityTrusted")->as_bool());
  EXPECT_EQ(json::write(*on.find("accessibilityRequest")),
            R"({"outcome":"turned_on","reason":null,"restartApps":["Терминал"]})");

  EXPECT_EQ(json::write(*call("request_accessibility_permission").find("accessibilityRequest")),
            R"({"outcome":"already_on","reason":null,"restartApps":[]})");
}

TEST_F(PerchCommands, APoisonedActivityAnswersTheUnavailableRecord) {
  poison(state().activity);
  json::Value status = call("get_perch_settings");
  EXPECT_TRUE(status.find("autoPerchEnabled")->as_bool());
  EXPECT_FALSE(status.find("accessibilityTrusted")->as_bool());
}

}  // namespace
}  // namespace kivo::lib::testing
