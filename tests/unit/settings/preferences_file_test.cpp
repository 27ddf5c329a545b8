/*
 * Loads and saves the preferences record against real files in a temporary folder, checking what a
 * caller gets back as well as what is left on disk. A test first puts a preferences file or vault
 * keys in place, runs a load or a save, then compares the returned record, the raw file text and
 * the vault. API keys belong in the vault, stay blank or absent in the file and are filled back
 * into the returned record. The folder and the keychain handle are shared by the steps of one test
 * but built anew for the next. The last test exercises key extraction and filling on JSON values
 * alone, without a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/sim/sim_log.hpp"
#include "platform/sim/sim_services.hpp"
#include "settings/preferences_file.hpp"
#include "settings/preferences_json.hpp"
#include "settings_fixture.hpp"
#include "support/json.hpp"

namespace kivo::user_settings {
namespace {

using credential_store::ApiCredentials;
using settings_testing::read_file;
using settings_testing::TempDir;
using settings_testing::write_file;

// Passed to load() as the current time, so an onboarding state that the load completes can be
// compared whole, timestamp included.
constexpr std::uint64_t kNow = 1'760'000'000'000;

class PreferencesFileTest : public ::testing::Test {
 protected:
  LoadedUserPreferences load() { return load_preferences_internal(dir.path(), keychain, kNow); }
  ApiCredentials vault() { return credential_store::load_credentials(dir.path(), keychain); }
  // A failed assertion here leaves only this helper, not the calling test, which runs on and is
  // still reported as failed.
  void store_keys(ApiCredentials keys) { ASSERT_TRUE(credential_store::save_credentials(dir.path(), keys, keychain).ok()); }
  std::string file() { return read_file(dir / kPreferencesFileName); }
  // The parse result is dereferenced unchecked, so the file must exist and hold valid JSON when
  // this is called.
  json::Value file_json() { return *json::parse(file()); }

  TempDir dir;
  credential_store::KeychainUse keychain;
};

TEST_F(PreferencesFileTest, MissingFileGivesDefaultsAndWritesNothing) {
  auto loaded = load();
  EXPECT_FALSE(loaded.existsOnDisk);
  EXPECT_EQ(loaded.preferences.onboarding, OnboardingState{});
  EXPECT_TRUE(loaded.preferences.clientProfile.is_null());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(PreferencesFileTest, MissingFileWithStoredKeysCompletesOnboardingInMemoryOnly) {
  // The deepseek key comes first in ApiCredentials and the custom key second, so only the custom
  // key is stored here.
  store_keys({"", "ck-9"});
  auto loaded = load();
  EXPECT_FALSE(loaded.existsOnDisk);
  EXPECT_EQ(loaded.preferences.onboarding, (OnboardingState{OnboardingStatus::Completed, "2.1.7", kNow}));
  // The profile is built from the stored keys alone: with only a custom key, providerMode becomes
  // "custom" and the other members are present but empty.
  EXPECT_EQ(json::write(loaded.preferences.clientProfile),
            R"({"modelSettings":{"customApiKey":"ck-9","customBaseUrl":"","customModelName":"","deepseekApiKey":"","providerMode":"custom"}})");
  EXPECT_FALSE(std::filesystem::exists(dir / kPreferencesFileName));
}

TEST_F(PreferencesFileTest, UnusableFilesGiveDefaultsAndAreBackedUpBeforeAnySave) {
  // Exactly at the limit is still read.
  std::string at_limit = R"({"autoClearOnOpen": false, "schemaVersion": 2})";
  // The text is 46 characters long, so the limit minus 46 spaces fills it exactly. Trailing spaces
  // are legal JSON and leave the record itself unchanged.
  at_limit += std::string(kPreferencesSizeLimit - at_limit.size(), ' ');
  write_file(dir / kPreferencesFileName, at_limit);
  EXPECT_TRUE(load().existsOnDisk);
  EXPECT_FALSE(load().preferences.autoClearOnOpen);

  // One more space keeps the JSON valid, so size is the only reason for refusing this file.
  const std::string over = at_limit + " ";
  write_file(dir / kPreferencesFileName, over);
  auto loaded = load();
  EXPECT_FALSE(loaded.existsOnDisk);
  EXPECT_TRUE(loaded.preferences.autoClearOnOpen);
  EXPECT_EQ(read_file(dir / kCorruptBackupName), over);
  ASSERT_TRUE(save_preferences_internal(dir.path(), loaded.preferences, keychain).ok());
  // Saving the defaults must not disturb the backup, which by now is the only copy of what the
  // user had.
  EXPECT_EQ(read_file(dir / kCorruptBackupName), over);

  write_file(dir / kPreferencesFileName, "{");
  EXPECT_FALSE(load().existsOnDisk);
  // The newest unusable file replaces the earlier corrupt backup, unlike the legacy backup, which
  // keeps the first one.
  EXPECT_EQ(read_file(dir / kCorruptBackupName), "{");
  // A file small enough to read is copied to the backup, so the original also stays at its name
  // until a save replaces it.
  EXPECT_EQ(file(), "{");

  // This is well-formed JSON with a number where a boolean belongs. One wrong type rejects the
  // whole record instead of resetting that field alone.
  write_file(dir / kPreferencesFileName, R"({"schemaVersion": 2, "autoPerchEnabled": 1})");
  EXPECT_FALSE(load().existsOnDisk);
  EXPECT_EQ(read_file(dir / kCorruptBackupName), R"({"schemaVersion": 2, "autoPerchEnabled": 1})");
}

// A file too large to read (here a 1 GiB sparse one) or a link to one is renamed aside, never
// read, copied or followed, and the log says where it went.
TEST_F(PreferencesFileTest, AFileTooLargeToReadIsMovedAsideNotCopied) {
  const auto prefs = dir / kPreferencesFileName;
  { std::ofstream(prefs) << ""; }
  // Growing the file this way writes no data, so the test stays cheap while a load that read or
  // copied the content would not.
  std::filesystem::resize_file(prefs, 1ull << 30);
  struct stat before {};
  ASSERT_EQ(::stat(prefs.c_str(), &before), 0);
  ::testing::internal::CaptureStderr();
  auto loaded = load();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(loaded.existsOnDisk);
  struct stat kept {};
  // lstat looks at the entry itself, so a link left at the backup name would not pass for the file
  // it leads to.
  ASSERT_EQ(::lstat((dir / kCorruptBackupName).c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, before.st_ino);  // the same file, not a copy
  EXPECT_EQ(kept.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(prefs));
  EXPECT_NE(log.find("user_preferences.json is larger than 256 KB; moved aside to user_preferences.corrupt.bak"),
            std::string::npos)
      << log;

  // A link at the name leading to something unusable: the link is moved, its target left as it is.
  TempDir elsewhere;
  // One byte over the limit is enough to be refused. The mode set next would reveal a permission
  // change made through the link.
  write_file(elsewhere / "big", std::string(kPreferencesSizeLimit + 1, ' '));
  ::chmod((elsewhere / "big").c_str(), 0644);
  std::filesystem::create_symlink(elsewhere / "big", prefs);
  // The backup name is still taken by the large file from the first half, so this load also has to
  // replace an existing backup.
  EXPECT_FALSE(load().existsOnDisk);
  // The link must really have left the preferences name, or the write further down would go
  // through it into the target.
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / kCorruptBackupName)));
  EXPECT_EQ(read_file(elsewhere / "big").size(), kPreferencesSizeLimit + 1);
  EXPECT_EQ(settings_testing::file_mode(elsewhere / "big"), 0644u);

  // A valid file afterwards is read as usual.
  write_file(prefs, R"({"schemaVersion": 2, "onboarding": {}, "autoClearOnOpen": false})");
  EXPECT_TRUE(load().existsOnDisk);
}

// Saves cut short (kill -9 mid-write) leave temp files; the next load clears them.
TEST_F(PreferencesFileTest, LoadClearsTempFilesOfSavesCutShort) {
  // The child exits at once and is reaped, so its pid, which goes into the temp file name, belongs
  // to no running process when the load looks at it.
  const pid_t child = ::fork();
  // _exit skips exit handlers and stream flushing, which would otherwise run a second time in the
  // child's copy of the test process.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string leftover = ".kivo-prefs-" + std::to_string(child) + "-9.tmp";
  write_file(dir / leftover, R"({"half": )");
  write_file(dir / kPreferencesFileName, R"({"schemaVersion": 2, "onboarding": {}})");
  EXPECT_TRUE(load().existsOnDisk);
  EXPECT_FALSE(std::filesystem::exists(dir / leftover));
}

TEST_F(PreferencesFileTest, DirectoryInPlaceOfTheFileGivesDefaultsWithTheStoredKeys) {
  // A directory cannot be read as a preferences file, yet the stored keys still complete the
  // onboarding and fill the profile. No corrupt backup is made of it.
  std::filesystem::create_directory(dir / kPreferencesFileName);
  store_keys({"sk-1", ""});
  auto loaded = load();
  EXPECT_FALSE(loaded.existsOnDisk);
  EXPECT_EQ(loaded.preferences.onboarding.status, OnboardingStatus::Completed);
  EXPECT_EQ(loaded.preferences.clientProfile.find("modelSettings")->find("deepseekApiKey")->as_string(), "sk-1");
  EXPECT_FALSE(std::filesystem::exists(dir / kCorruptBackupName));
}

TEST_F(PreferencesFileTest, LegacyFileIsBackedUpOnceAndRewrittenAsSchemaTwo) {
  // A file without schemaVersion counts as legacy, just as one that states version 1 does further
  // down.
  const std::string v1 = R"({"autoClearOnOpen": false})";
  write_file(dir / kPreferencesFileName, v1);
  auto loaded = load();
  EXPECT_TRUE(loaded.existsOnDisk);
  EXPECT_FALSE(loaded.preferences.autoClearOnOpen);
  // The backup holds the old text byte for byte, although the file itself has been rewritten with
  // schemaVersion 2.
  EXPECT_EQ(read_file(dir / kLegacyBackupName), v1);
  EXPECT_EQ(file_json().find("schemaVersion")->as_i64(), 2);
  EXPECT_EQ(*file_json().find("autoClearOnOpen"), json::Value(false));
  // No keys stored: onboarding stays as it was.
  EXPECT_EQ(loaded.preferences.onboarding.status, OnboardingStatus::Pending);

  // A later legacy file never replaces the first backup.
  write_file(dir / kPreferencesFileName, R"({"schemaVersion": 1})");
  EXPECT_TRUE(load().existsOnDisk);
  EXPECT_EQ(read_file(dir / kLegacyBackupName), v1);
}

TEST_F(PreferencesFileTest, PlaintextKeyMovesIntoTheVault) {
  // The key has spaces around it and the onboarding state is explicit, so the load must trim the
  // one and keep the other.
  write_file(dir / kPreferencesFileName, R"({"schemaVersion": 2, "onboarding": {"status": "skipped"},
    "clientProfile": {"modelSettings": {"providerMode": "deepseek", "deepseekApiKey": " sk-plain ", "customApiKey": ""}}})");
  auto loaded = load();
  EXPECT_TRUE(loaded.existsOnDisk);
  // " sk-plain " reaches the vault as "sk-plain". The file then keeps an empty string in its
  // place, while the returned record carries the trimmed key.
  EXPECT_EQ(vault(), (ApiCredentials{"sk-plain", ""}));
  EXPECT_EQ(file_json().find("clientProfile")->find("modelSettings")->find("deepseekApiKey")->as_string(), "");
  EXPECT_EQ(loaded.preferences.clientProfile.find("modelSettings")->find("deepseekApiKey")->as_string(), "sk-plain");
  // The file had an onboarding state: it is kept.
  EXPECT_EQ(loaded.preferences.onboarding.status, OnboardingStatus::Skipped);
  // Searching the raw text also catches a copy of the key left under some other member.
  EXPECT_EQ(file().find("sk-plain"), std::string::npos);
}

TEST_F(PreferencesFileTest, CurrentFileWithoutOnboardingCompletesItWhenKeysAreStored) {
  store_keys({"sk-1", ""});
  write_file(dir / kPreferencesFileName, R"({"schemaVersion": 2})");
  auto loaded = load();
  EXPECT_EQ(loaded.preferences.onboarding, (OnboardingState{OnboardingStatus::Completed, "2.1.7", kNow}));
  // Unlike the case with no file at all, the completed state is written back, so later loads find
  // it on disk.
  EXPECT_EQ(file_json().find("onboarding")->find("status")->as_string(), "completed");
  // Filling in onboarding rewrites a file that already has schema 2, which is no migration and so
  // makes no legacy backup.
  EXPECT_FALSE(std::filesystem::exists(dir / kLegacyBackupName));

  // With the onboarding present nothing is rewritten.
  const std::string current = R"({"schemaVersion": 2, "onboarding": {"status": "pending"}})";
  write_file(dir / kPreferencesFileName, current);
  loaded = load();
  EXPECT_EQ(loaded.preferences.onboarding.status, OnboardingStatus::Pending);
  // The key is still stored, but an explicit "pending" wins over it. Comparing the exact text
  // shows that the file was not even reformatted.
  EXPECT_EQ(file(), current);
}

TEST_F(PreferencesFileTest, SaveWritesTheSanitisedRecordWithoutKeys) {
  StoredUserPreferences p = default_preferences();
  // Zero is below the accepted range, and the save raises it to 5 instead of failing.
  p.magicOptimize.idleThresholdSecs = 0;
  p.clientProfile = *json::parse(
      R"({"modelSettings": {"providerMode": "custom", "deepseekApiKey": "sk-1", "customApiKey": " ck-2 ", "customBaseUrl": "u"}})");
  auto saved = save_preferences_internal(dir.path(), p, keychain);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->magicOptimize.idleThresholdSecs, 5);
  // The returned settings hold both keys, trimmed, and list their members in name order although
  // the input began with providerMode.
  EXPECT_EQ(json::write(*saved->clientProfile.find("modelSettings")),
            R"({"customApiKey":"ck-2","customBaseUrl":"u","deepseekApiKey":"sk-1","providerMode":"custom"})");
  EXPECT_EQ(vault(), (ApiCredentials{"sk-1", "ck-2"}));

  StoredUserPreferences for_file = *saved;
  for_file.clientProfile = *json::parse(R"({"modelSettings": {"providerMode": "custom", "deepseekApiKey": "", "customApiKey": "", "customBaseUrl": "u"}})");
  // The file must equal the returned record except for the two blanked keys, so the caller's copy
  // and the disk cannot drift apart elsewhere.
  EXPECT_EQ(file(), to_pretty_json(for_file));
  // The volume is a float, and widening it to double would print 0.41999998..., so the writer has
  // to use the short form.
  EXPECT_NE(file().find("\"typingVolume\": 0.42"), std::string::npos);

  // A profile without model settings leaves the vault alone and brings its keys back.
  p.clientProfile = json::Value::object({{"locale", "en"}});
  saved = save_preferences_internal(dir.path(), p, keychain);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(vault(), (ApiCredentials{"sk-1", "ck-2"}));
  EXPECT_EQ(saved->clientProfile.find("modelSettings")->find("customApiKey")->as_string(), "ck-2");
  // The keys are brought back only in the returned record; the file gains no modelSettings that
  // the caller did not send.
  EXPECT_EQ(file_json().find("clientProfile")->find("modelSettings"), nullptr);

  // A blank key keeps the stored one unless the caller says blanks clear; an absent one always does.
  p.clientProfile = *json::parse(R"({"modelSettings": {"deepseekApiKey": "  "}})");
  ASSERT_TRUE(save_preferences_internal(dir.path(), p, keychain).ok());
  EXPECT_EQ(vault(), (ApiCredentials{"sk-1", "ck-2"}));
  ASSERT_TRUE(save_preferences_internal(dir.path(), p, keychain, BlankKeys::Clear).ok());
  // Starting from "sk-1" and "ck-2", the blank deepseek key is cleared while the absent custom key
  // survives.
  EXPECT_EQ(vault(), (ApiCredentials{"", "ck-2"}));
  p.clientProfile = *json::parse(R"({"modelSettings": {"providerMode": "custom"}})");
  ASSERT_TRUE(save_preferences_internal(dir.path(), p, keychain, BlankKeys::Clear).ok());
  EXPECT_EQ(vault(), (ApiCredentials{"", "ck-2"}));
}

TEST_F(PreferencesFileTest, OversizedSaveFailsBeforeTouchingEitherFile) {
  StoredUserPreferences small = default_preferences();
  ASSERT_TRUE(save_preferences_internal(dir.path(), small, keychain).ok());
  const std::string before = file();

  StoredUserPreferences big = small;
  // The notes text alone is as long as the limit, so the surrounding JSON is certain to push the
  // record over it. The key beside it shows whether the vault was written first.
  big.clientProfile = json::Value::object({{"modelSettings", json::Value::object({{"deepseekApiKey", "sk-big"}})},
                                           {"notes", std::string(kPreferencesSizeLimit, 'n')}});
  auto r = save_preferences_internal(dir.path(), big, keychain);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "user_preferences.json exceeds 256 KB safety limit");
  // The size has to be checked before the keys are stored; otherwise a refused save would still
  // have changed the vault.
  EXPECT_EQ(vault().deepseek, "");
  EXPECT_EQ(file(), before);
  // A refused save must not leave its temp file behind either.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".kivo-prefs-"), std::string::npos);
}

TEST_F(PreferencesFileTest, RacingSavesLeaveOneCompleteFile) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it while threads run. The
    // folder and keychain are shared and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      StoredUserPreferences p = default_preferences();
      p.customUpdateEndpoint = "https://example.com/" + std::to_string(t);
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(save_preferences_internal(dir.path(), p, keychain).ok());
    });
  }
  for (auto& t : threads) t.join();
  auto loaded = load();
  EXPECT_TRUE(loaded.existsOnDisk);
  // Any of the four threads may save last, so only the common start of the endpoint is checked. A
  // mixed or cut-off file would already have failed to load.
  EXPECT_EQ(loaded.preferences.customUpdateEndpoint.rfind("https://example.com/", 0), 0u);
}

TEST(ProfileCredentials, ExtractAndHydrate) {
  auto profile = *json::parse(R"({"modelSettings": {"deepseekApiKey": " a ", "customApiKey": 5}})");
  // Extraction trims " a " to "a" and treats the number 5 as no key.
  EXPECT_EQ(extract_profile_credentials(profile), (ApiCredentials{"a", ""}));
  EXPECT_EQ(extract_profile_credentials(*json::parse(R"({"modelSettings": "x"})")), ApiCredentials{});

  // A blank stored key leaves the profile's member alone, so " a " stays untrimmed, while "ck"
  // replaces the 5.
  hydrate_profile_credentials_in_memory(profile, {"", "ck"});
  EXPECT_EQ(json::write(profile), R"({"modelSettings":{"deepseekApiKey":" a ","customApiKey":"ck"}})");

  json::Value no_settings = json::Value::object({{"locale", "en"}});
  // A missing modelSettings object is created, and only the key that is not blank is added to it.
  hydrate_profile_credentials_in_memory(no_settings, {"sk", ""});
  EXPECT_EQ(json::write(no_settings), R"({"locale":"en","modelSettings":{"deepseekApiKey":"sk"}})");

  // Where the profile or its modelSettings has another JSON type, filling in keys changes nothing,
  // so no user data is overwritten to make room for them.
  for (const char* untouched : {R"({"modelSettings": []})", "[1]", "\"text\"", "true"}) {
    json::Value v = *json::parse(untouched);
    hydrate_profile_credentials_in_memory(v, {"sk", "ck"});
    EXPECT_EQ(v, *json::parse(untouched)) << untouched;
  }
  json::Value blank;
  // A key of spaces counts as blank, so there is nothing to add and the null profile does not
  // become an empty object.
  hydrate_profile_credentials_in_memory(blank, {" ", ""});
  EXPECT_TRUE(blank.is_null());
}

}  // namespace
}  // namespace kivo::user_settings
