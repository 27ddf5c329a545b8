// One settings command judges the configuration folder once and hands the verdict on: resolving
// the folder, loading the preferences and reading the vault do not each walk the way again.
#include <gtest/gtest.h>

#include <functional>

#include "command_fixture.hpp"
#include "support/private_dir.hpp"

namespace kivo::settings_testing {
namespace {

using user_settings::StoredUserPreferences;

class OneVerdict : public CommandFixture {};

TEST_F(OneVerdict, EachSettingsCommandWalksTheWayToTheFolderOnce) {
  StoredUserPreferences with_key = user_settings::default_preferences();
  with_key.clientProfile =
      json::Value::object({{"modelSettings", json::Value::object({{"providerMode", "custom"}, {"customApiKey", "sk-own"}})}});
  ASSERT_TRUE(user_settings::save_preferences_internal(config(), with_key, {}).ok());

  struct Command {
    const char* name;
    std::function<bool()> run;
  } commands[] = {
      {"load", [&] { return user_settings::get_user_preferences(prefs_host).ok(); }},
      {"page save", [&] {
         return user_settings::save_user_preferences(prefs_host, with_key,
                                                     std::vector<std::string>{"clientProfile.modelSettings.customApiKey"})
             .ok();
       }},
      {"release channel", [&] { return user_settings::set_release_channel(prefs_host, "beta").ok(); }},
  };
  for (const Command& command : commands) {
    const unsigned long before = support::own_folder_walks();
    EXPECT_TRUE(command.run()) << command.name;
    EXPECT_EQ(support::own_folder_walks() - before, 1u) << command.name;
  }
  // The keys were read and written through the one verdict all the same.
  EXPECT_EQ(user_settings::load_preferences_internal(config(), {}).preferences.clientProfile.find("modelSettings")
                ->find("customApiKey")->as_string(),
            "sk-own");
}

}  // namespace
}  // namespace kivo::settings_testing
