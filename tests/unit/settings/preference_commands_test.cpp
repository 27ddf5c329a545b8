#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "command_fixture.hpp"
#include "settings/page_fields.hpp"
#include "settings/preferences_json.hpp"
#include "support/json.hpp"

namespace kivo::user_settings {
namespace {

using settings_testing::read_file;
using settings_testing::write_file;

// The member at `path`, or null when it is missing.
json::Value at(const json::Value& root, std::initializer_list<std::string_view> path) {
  const json::Value* v = &root;
  for (std::string_view key : path) {
    v = v->is_object() ? v->find(key) : nullptr;
    if (!v) return json::Value();
  }
  return *v;
}

class PreferenceCommands : public settings_testing::CommandFixture {
 protected:
  StoredUserPreferences from_page(std::string_view text) { return *json::decode<StoredUserPreferences>(*json::parse(text)); }
};

TEST_F(PreferenceCommands, GetLoadsUntilAFileExists) {
  auto first = get_user_preferences(prefs_host);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->existsOnDisk);
  EXPECT_FALSE(persisted);
  EXPECT_TRUE(audio_updates.empty());

  write_file(config() / kPreferencesFileName, R"({"schemaVersion": 2, "onboarding": {}, "audio": {"typingVolume": 3}})");
  auto second = get_user_preferences(prefs_host);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->existsOnDisk);
  EXPECT_TRUE(persisted);
  ASSERT_EQ(audio_updates.size(), 1u);
  EXPECT_EQ(audio_updates[0].typingVolume, 1.0f);
  EXPECT_EQ(*preferences.get(), second->preferences);

  // From now on memory is the truth.
  std::filesystem::remove(config() / kPreferencesFileName);
  EXPECT_TRUE(get_user_preferences(prefs_host)->existsOnDisk);
}

TEST_F(PreferenceCommands, SaveFillsTheGapsTheStaleCopyOfThePageLeaves) {
  {
    auto l = preferences.lock();
    l->installClientId = "stored-install-id";
    l->preferredRimRatios = {{"Notes", 0.3}};
    l->onboarding = {OnboardingStatus::Completed, "2.1.7", 77};
    l->magicOptimize.stats.succeeded = 9;
  }
  int after_store = 0;
  prefs_host.apply_after_store = [&](const StoredUserPreferences& saved) {
    ++after_store;
    EXPECT_EQ(*preferences.get(), saved);  // called once memory holds the saved record
  };
  auto saved = save_user_preferences(
      prefs_host, from_page(R"({"installClientId": " ", "preferredRimRatios": {}, "autoPerchEnabled": false,
        "magicOptimize": {"enabled": false, "stats": {"succeeded": 1}},
        "clientProfile": {"modelSettings": {"deepseekApiKey": "sk-page"}}})"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->installClientId, "stored-install-id");
  EXPECT_EQ(saved->preferredRimRatios.at("Notes"), 0.3);
  EXPECT_EQ(saved->onboarding.updatedAtMs, 77u);
  EXPECT_EQ(saved->magicOptimize.stats.succeeded, 9u);
  EXPECT_FALSE(saved->autoPerchEnabled);
  EXPECT_TRUE(persisted);
  EXPECT_EQ(after_store, 1);
  EXPECT_EQ(audio_updates.size(), 1u);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "kivo://user-preferences-updated");
  EXPECT_EQ(emitted[0].payload, json::encode(*saved));
  EXPECT_EQ(read_file(config() / kPreferencesFileName).find("sk-page"), std::string::npos);

  // A page onboarding state that was really set is the page's.
  saved = save_user_preferences(prefs_host, from_page(R"({"onboarding": {"status": "skipped", "updatedAtMs": 5}})"));
  EXPECT_EQ(saved->onboarding.status, OnboardingStatus::Skipped);
}

// The install id, the rim positions and the statistics are the native side's even when a page
// sends values of its own for them in a whole record.
TEST_F(PreferenceCommands, AWholeRecordNeverWritesTheNativeSidesFields) {
  {
    auto l = preferences.lock();
    l->installClientId = "stored-install-id";
    l->preferredRimRatios = {{"Notes", 0.3}};
    l->magicOptimize.stats.exposures = 4;
  }
  auto saved = save_user_preferences(
      prefs_host, from_page(R"({"installClientId": "chosen-by-the-page-0001", "preferredRimRatios": {"Evil": 0.9},
        "magicOptimize": {"stats": {"exposures": 999}}, "autoClearOnOpen": false})"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  const auto disk = load_preferences_internal(config(), keychain_use(platform)).preferences;
  for (const StoredUserPreferences* p : {static_cast<const StoredUserPreferences*>(&*saved), &disk}) {
    EXPECT_EQ(p->installClientId, "stored-install-id");
    EXPECT_EQ(p->preferredRimRatios, (std::map<std::string, double>{{"Notes", 0.3}}));
    EXPECT_EQ(p->magicOptimize.stats.exposures, 4u);
    EXPECT_FALSE(p->autoClearOnOpen);  // a page field is still the page's
  }
}

TEST_F(PreferenceCommands, FailedSaveChangesNothing) {
  write_file(config(), "a file where the directory should be");
  const auto before = *preferences.get();
  auto r = save_user_preferences(prefs_host, default_preferences());
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(persisted);
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(*preferences.get(), before);
}

TEST_F(PreferenceCommands, OnboardingStatusWordsAndTexts) {
  desktop.manual_clock()->set_wall(support::WallTime(std::chrono::milliseconds(1'234'567)));
  auto done = set_onboarding_status(prefs_host, " completed ");
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, (OnboardingState{OnboardingStatus::Completed, "2.1.7", 1'234'567}));
  EXPECT_EQ(get_onboarding_state(prefs_host), *done);
  EXPECT_EQ(emitted.size(), 1u);

  auto pending = set_onboarding_status(prefs_host, "pending");
  EXPECT_EQ(*pending, (OnboardingState{OnboardingStatus::Pending, std::nullopt, 1'234'567}));

  auto bad = set_onboarding_status(prefs_host, "Completed");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "无效的引导状态: Completed");
  EXPECT_EQ(emitted.size(), 2u);
}

TEST_F(PreferenceCommands, ReleaseChannelIsStoredOrRejected) {
  auto beta = set_release_channel(prefs_host, "BETA");
  ASSERT_TRUE(beta.ok());
  EXPECT_EQ(preferences.get()->releaseChannel, ReleaseChannel::Beta);
  EXPECT_NE(read_file(config() / kPreferencesFileName).find("\"releaseChannel\": \"beta\""), std::string::npos);

  auto bad = set_release_channel(prefs_host, " gamma");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "无效的更新通道:  gamma");
  EXPECT_EQ(emitted.size(), 1u);
}

TEST_F(PreferenceCommands, PoisonedLockAnswersDefaultsOrRejects) {
  poison(preferences);
  EXPECT_EQ(get_onboarding_state(prefs_host), OnboardingState{});
  EXPECT_EQ(set_onboarding_status(prefs_host, "skipped").error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(set_release_channel(prefs_host, "beta").error(), "poisoned lock: another task failed inside");
  persisted = true;
  EXPECT_EQ(get_user_preferences(prefs_host).error(), "poisoned lock: another task failed inside");
  // With no trustworthy record to build on, a page save would only put its own copy back.
  EXPECT_EQ(save_user_preferences(prefs_host, default_preferences()).error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(std::filesystem::exists(config() / kPreferencesFileName));
}

// A start whose preferences file was lost (removed, or unreadable) loads the defaults; the panel's
// first record, made from what its pages kept, then becomes the record as the page made it (roles,
// a switched-off magic shortcut), and a second page's first record no longer replaces it.
TEST_F(PreferenceCommands, AFirstRecordAfterALostFileIsStoredAsThePageMadeIt) {
  std::vector<std::string> every_field;
  for (std::string_view name : page_field_names()) every_field.emplace_back(name);
  const StoredUserPreferences first = from_page(R"({"schemaVersion": 2,
      "magicOptimize": {"enabled": false, "idleThresholdSecs": 20, "triageMode": "off", "shortcut": "Alt+M"},
      "onboarding": {"status": "completed", "completedVersion": "1.8.0", "updatedAtMs": 5},
      "clientProfile": {"locale": "en", "customPersonas": [{"id": "custom_7", "labelEn": "Ledger"}]}})");
  const StoredUserPreferences other = from_page(R"({"schemaVersion": 2, "clientProfile": {"customPersonas": []}})");

  for (const bool corrupt : {false, true}) {
    SCOPED_TRACE(corrupt ? "corrupt file" : "no file");
    persisted = false;
    *preferences.lock() = default_preferences();
    std::filesystem::remove(config() / kPreferencesFileName);
    if (corrupt) write_file(config() / kPreferencesFileName, R"({"schemaVersion": 2, "audio": )");
    std::vector<bool> applied_magic;
    prefs_host.apply_after_store = [&](const StoredUserPreferences& p) { applied_magic.push_back(p.magicOptimize.enabled); };

    auto loaded = get_user_preferences(prefs_host);
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(loaded->existsOnDisk);
    EXPECT_EQ(std::filesystem::exists(config() / kCorruptBackupName), corrupt);

    auto saved = save_user_preferences(prefs_host, first, every_field, /*if_absent=*/true);
    ASSERT_TRUE(saved.ok()) << saved.error();
    auto again = save_user_preferences(prefs_host, other, every_field, /*if_absent=*/true);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *saved);

    const auto disk = load_preferences_internal(config(), keychain_use(platform)).preferences;
    EXPECT_EQ(disk, *saved);
    EXPECT_FALSE(disk.magicOptimize.enabled);
    EXPECT_EQ(disk.magicOptimize.idleThresholdSecs, 20);
    EXPECT_EQ(disk.magicOptimize.triageMode, "off");
    EXPECT_EQ(disk.magicOptimize.shortcut, "Alt+M");
    EXPECT_EQ(disk.onboarding.status, OnboardingStatus::Completed);
    EXPECT_EQ(json::encode(at(disk.clientProfile, {"customPersonas"})),
              json::encode(*json::parse(R"([{"id": "custom_7", "labelEn": "Ledger"}])")));
    // The shortcuts follow the stored switch once, for the record that was stored.
    EXPECT_EQ(applied_magic, std::vector<bool>{false});
  }
}

// The page names the fields it edited; every other field stays as the other writers stored it,
// however stale the rest of the page's record is.
TEST_F(PreferenceCommands, APageSaveTakesOnlyTheFieldsItNames) {
  ASSERT_TRUE(set_release_channel(prefs_host, "beta").ok());
  {
    auto l = preferences.lock();
    l->autoPerchEnabled = false;
    l->magicOptimize.consentGranted = true;
    l->magicOptimize.shortcut = "Alt+K";
    l->clientProfile = json::Value::object({{"locale", "zh-CN"}});
  }
  const StoredUserPreferences page = from_page(R"({"audio": {"typingVolume": 0.9, "enabled": false},
      "magicOptimize": {"triageMode": "on"}, "clientProfile": {"locale": "en"}, "autoClearOnOpen": false,
      "onboarding": {"status": "skipped"}})");
  auto saved = save_user_preferences(
      prefs_host, page,
      std::vector<std::string>{"audio.typingVolume", "magicOptimize.triageMode", "clientProfile", "onboarding"});
  ASSERT_TRUE(saved.ok()) << saved.error();
  const auto disk = load_preferences_internal(config(), keychain_use(platform)).preferences;
  EXPECT_EQ(*saved, disk);
  // Named: the page's.
  EXPECT_EQ(disk.audio.typingVolume, 0.9f);
  EXPECT_EQ(disk.magicOptimize.triageMode, "on");
  EXPECT_EQ(disk.clientProfile.find("locale")->as_string(), "en");
  // Not named, or an onboarding state the page never set: as stored.
  EXPECT_TRUE(disk.audio.enabled);
  EXPECT_TRUE(disk.autoClearOnOpen);
  EXPECT_EQ(disk.releaseChannel, ReleaseChannel::Beta);
  EXPECT_FALSE(disk.autoPerchEnabled);
  EXPECT_TRUE(disk.magicOptimize.consentGranted);
  EXPECT_EQ(disk.magicOptimize.shortcut, "Alt+K");
  EXPECT_EQ(disk.onboarding.status, OnboardingStatus::Pending);

  // A name that is not a page field (or the native side's own) refuses the whole save.
  for (const char* name : {"installClientId", "magicOptimize.stats", "audio", "releasechannel", "clientProfile.",
                           "clientProfile.modelSettings", "clientProfile.other", "clientProfile.locale.x"}) {
    auto refused = save_user_preferences(prefs_host, page, std::vector<std::string>{"autoClearOnOpen", name});
    EXPECT_EQ(refused.error(), std::string("unknown preferences field: ") + name);
  }
  EXPECT_TRUE(load_preferences_internal(config(), keychain_use(platform)).preferences.autoClearOnOpen);
}

// Two pages save from their own copies, each naming only the profile members it edited: page A
// picks the custom endpoint and types its URL and key, page B (whose copy still holds the hosted
// provider and no key) moves the volume and switches the language. Whichever saves first, both
// changes stand, in memory and on disk.
TEST_F(PreferenceCommands, TwoPagesEditingTheProfileKeepEachOthersChangesInAnyOrder) {
  using Names = std::vector<std::string>;
  const StoredUserPreferences page_a = from_page(R"({"clientProfile": {"locale": "zh-CN",
      "modelSettings": {"providerMode": "custom", "customBaseUrl": "https://llm.example/v1", "customApiKey": "ck-a"}}})");
  const Names names_a{"clientProfile.modelSettings.providerMode", "clientProfile.modelSettings.customBaseUrl",
                      "clientProfile.modelSettings.customApiKey"};
  const StoredUserPreferences page_b = from_page(R"({"audio": {"typingVolume": 0.9}, "clientProfile": {"locale": "en",
      "modelSettings": {"providerMode": "deepseek", "customBaseUrl": ""}, "customPersonas": []}})");
  const Names names_b{"audio.typingVolume", "clientProfile.locale"};

  for (bool a_first : {true, false}) {
    SCOPED_TRACE(a_first ? "A saves first" : "B saves first");
    std::filesystem::remove_all(config());
    persisted = false;
    (void)preferences.set(default_preferences());
    ASSERT_TRUE(save_user_preferences(prefs_host, from_page(R"({"clientProfile": {"locale": "zh-CN",
        "modelSettings": {"providerMode": "deepseek", "deepseekApiKey": "sk-stored"},
        "customPersonas": [{"id": "r1", "name": "Reviewer"}], "extra": 1}})")).ok());

    const auto save = [&](const StoredUserPreferences& page, const Names& names) {
      auto saved = save_user_preferences(prefs_host, page, names);
      ASSERT_TRUE(saved.ok()) << saved.error();
    };
    if (a_first) {
      save(page_a, names_a);
      save(page_b, names_b);
    } else {
      save(page_b, names_b);
      save(page_a, names_a);
    }
    const auto disk = load_preferences_internal(config(), keychain_use(platform)).preferences;
    EXPECT_EQ(*preferences.get(), disk);
    const json::Value& profile = disk.clientProfile;
    EXPECT_EQ(at(profile, {"modelSettings", "providerMode"}), json::Value("custom"));
    EXPECT_EQ(at(profile, {"modelSettings", "customBaseUrl"}), json::Value("https://llm.example/v1"));
    EXPECT_EQ(at(profile, {"modelSettings", "customApiKey"}), json::Value("ck-a"));
    // Not named by either page: as stored.
    EXPECT_EQ(at(profile, {"modelSettings", "deepseekApiKey"}), json::Value("sk-stored"));
    EXPECT_EQ(json::write(at(profile, {"customPersonas"})), R"([{"id":"r1","name":"Reviewer"}])");
    EXPECT_EQ(at(profile, {"extra"}), json::Value(1));
    EXPECT_EQ(at(profile, {"locale"}), json::Value("en"));
    EXPECT_EQ(disk.audio.typingVolume, 0.9f);
  }
}

// A named member the page's record lacks is removed; for an API key that keeps the stored key (the
// page never holds a key it did not edit), while a key the page emptied is cleared.
TEST_F(PreferenceCommands, ANamedProfileMemberThePageLacksIsRemovedButAKeyStays) {
  ASSERT_TRUE(save_user_preferences(prefs_host, from_page(R"({"clientProfile": {"thinkingDepthMap": {"a": "deep"},
      "modelSettings": {"deepseekApiKey": "sk-stored", "customApiKey": "ck-stored"}}})")).ok());
  auto saved = save_user_preferences(
      prefs_host, from_page(R"({"clientProfile": {"modelSettings": {"customApiKey": ""}}})"),
      std::vector<std::string>{"clientProfile.thinkingDepthMap", "clientProfile.modelSettings.deepseekApiKey",
                               "clientProfile.modelSettings.customApiKey"});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(at(saved->clientProfile, {"thinkingDepthMap"}).is_null());
  EXPECT_EQ(at(saved->clientProfile, {"modelSettings", "deepseekApiKey"}), json::Value("sk-stored"));
  EXPECT_EQ(credential_store::load_credentials(config(), keychain_use(platform)).custom, "");
}

// Many saves from two pages at once, on two threads: each page's last value stands.
TEST_F(PreferenceCommands, TwoPagesSavingAtOnceLoseNothing) {
  ASSERT_TRUE(save_user_preferences(prefs_host, default_preferences()).ok());
  // The recorders are not made for two threads.
  prefs_host.emit = nullptr;
  prefs_host.send_audio_settings = nullptr;
  constexpr int kRounds = 40;
  auto page = [&](std::string name, std::function<std::string(int)> record) {
    return std::thread([this, name, record] {
      for (int i = 0; i < kRounds; ++i)
        ASSERT_TRUE(save_user_preferences(prefs_host, from_page(record(i)), std::vector<std::string>{name}).ok());
    });
  };
  std::thread a = page("clientProfile.modelSettings.customBaseUrl", [](int i) {
    return R"({"clientProfile": {"modelSettings": {"customBaseUrl": "https://a.example/)" + std::to_string(i) + R"("}}})";
  });
  std::thread b = page("clientProfile.locale", [](int i) {
    return std::string(R"({"clientProfile": {"locale": ")") + (i % 2 ? "en" : "zh-CN") + R"("}})";
  });
  a.join();
  b.join();
  const auto disk = load_preferences_internal(config(), keychain_use(platform)).preferences;
  EXPECT_EQ(at(disk.clientProfile, {"modelSettings", "customBaseUrl"}),
            json::Value("https://a.example/" + std::to_string(kRounds - 1)));
  EXPECT_EQ(at(disk.clientProfile, {"locale"}), json::Value("en"));
}

}  // namespace
}  // namespace kivo::user_settings
