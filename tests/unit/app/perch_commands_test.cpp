/*
 * Drives the perch commands as the "optimizer" page would and checks their JSON answers. Each
 * answer is a status record built from the shared activity and the system's accessibility trust.
 * Switching auto-perch must also reach the perch controller and the preferences file, so those are
 * read separately from the answer.
 */
#include "settings/preferences_file.hpp"
#include "support/json_writer.hpp"
#include "window_fixture.hpp"

namespace kivo::lib::testing {
namespace {

struct PerchCommands : WindowFixture {
  // Expects an answer without an error; a call that should be refused has to use invoke directly.
  json::Value call(const std::string& command, json::Value args = json::Value::object()) {
    auto reply = started->invoke(command, std::move(args), "optimizer");
    EXPECT_TRUE(reply->answered()) << command;
    EXPECT_EQ(reply->error(), std::nullopt) << command;
    return reply->value().value_or(json::Value());
  }
  // The switch is saved before the command answers.
  user_settings::StoredUserPreferences on_disk() {
    // Loads the preferences afresh from the file, so a change made only in memory would not pass.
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
  // Read before the command, because the switch must raise the generation as well as change the
  // flag.
  const auto generation = state().activity.lock()->generation();
  json::Value status = call("set_auto_perch_enabled", json::Value::object({{"enabled", false}}));
  EXPECT_FALSE(status.find("autoPerchEnabled")->as_bool());
  EXPECT_FALSE(status.find("currentlyPerched")->as_bool());
  EXPECT_GT(state().activity.lock()->generation(), generation);
  EXPECT_FALSE(state().activity.lock()->perch().perching_enabled());
  EXPECT_FALSE(on_disk().autoPerchEnabled);
  EXPECT_TRUE(call("set_auto_perch_enabled", json::Value::object({{"enabled", true}})).find("autoPerchEnabled")->as_bool());
  // The number 1 is not accepted in place of true.
  EXPECT_NE(started->invoke("set_auto_perch_enabled", json::Value::object({{"enabled", 1}}), "optimizer")->error(),
            std::nullopt);
}

TEST_F(PerchCommands, AskingForAccessibilityPromptsOnlyWhenNotTrusted) {
  desktop().accessibility.set_trusted(false);
  EXPECT_FALSE(call("request_accessibility_permission").find("accessibilityTrusted")->as_bool());
  desktop().accessibility.set_trusted(true);
  EXPECT_TRUE(call("request_accessibility_permission").find("accessibilityTrusted")->as_bool());
}

TEST_F(PerchCommands, APoisonedActivityAnswersTheUnavailableRecord) {
  // Even with the activity unreadable the command succeeds, answering fixed values: auto-perch on,
  // accessibility not trusted.
  poison(state().activity);
  json::Value status = call("get_perch_settings");
  EXPECT_TRUE(status.find("autoPerchEnabled")->as_bool());
  EXPECT_FALSE(status.find("accessibilityTrusted")->as_bool());
}

}  // namespace
}  // namespace kivo::lib::testing
