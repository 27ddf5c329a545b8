// The files that hold API keys under the accidents and attacks they meet: a page's first record
// with blank keys, a damaged vault or preferences file, a link planted at a backup's name, a save
// that fails halfway. Every case uses real files in a private directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "command_fixture.hpp"
#include "settings/companion_files.hpp"
#include "settings/companion_overlay.hpp"
#include "settings/preferences_file.hpp"
#include "settings/preferences_json.hpp"
#include "support/json.hpp"

namespace kivo::user_settings {
namespace {

using credential_store::ApiCredentials;
using credential_store::kVaultBackupName;
using credential_store::kVaultFileName;
using settings_testing::file_mode;
using settings_testing::read_file;
using settings_testing::TempDir;
using settings_testing::write_file;

constexpr std::uint64_t kNow = 1'760'000'000'000;

// symlink_status looks at the link itself instead of its target, and with the error code a missing
// path yields false instead of an exception.
bool is_link(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec));
}

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// Subdirectories count as well, which lets a caller notice any leftover.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The first record a page sends before any file existed: blank key fields it never edited.
constexpr std::string_view kFirstRecord =
    R"({"schemaVersion": 2, "clientProfile": {"locale": "en", "modelSettings":
        {"providerMode": "deepseek", "deepseekApiKey": "", "customApiKey": "", "customBaseUrl": ""}}})";

// Saves go through the command functions here, and `vault()` reads the credentials from disk
// afresh on each call, so a check sees what was stored and not what memory holds. `key_in` needs a
// record that has modelSettings with the asked field, since it dereferences both lookups unchecked
// by design of the test data.
class PageSaves : public settings_testing::CommandFixture {
 protected:
  StoredUserPreferences from_page(std::string_view text) { return *json::decode<StoredUserPreferences>(*json::parse(text)); }
  ApiCredentials vault() { return credential_store::load_credentials(config(), {}); }
  std::string key_in(const StoredUserPreferences& p, std::string_view field) {
    return p.clientProfile.find("modelSettings")->find(field)->as_string();
  }
};

TEST_F(PageSaves, FirstRecordWithBlankKeysKeepsTheStoredKeysWhetherTheFileIsMissingOrCorrupt) {
  // Three ways to have no usable preferences: an empty entry writes no file, the second is not
  // JSON, and the third is valid JSON with a number where a boolean belongs.
  for (std::string_view prefs_file : {"", "{ not json", R"({"schemaVersion": 2, "autoPerchEnabled": 1})"}) {
    SCOPED_TRACE(prefs_file);
    // Clears the vault, preferences and backups of the previous round and resets the flag, so each
    // round starts as a program that has loaded nothing.
    std::filesystem::remove_all(config());
    persisted = false;
    ASSERT_TRUE(credential_store::save_credentials(config(), {"sk-stored", "ck-stored"}, {}).ok());
    if (!prefs_file.empty()) write_file(config() / kPreferencesFileName, prefs_file);

    auto loaded = get_user_preferences(prefs_host);
    ASSERT_TRUE(loaded.ok());
    // A damaged file counts as not on disk, the same as a missing one, yet the returned defaults
    // still carry the vault's key.
    EXPECT_FALSE(loaded->existsOnDisk);
    EXPECT_EQ(key_in(loaded->preferences, "deepseekApiKey"), "sk-stored");

    // The blank strings must not be taken as a request to clear, because no preferences file was
    // loaded before this save. The next test shows the same blank clearing a key once one was.
    auto saved = save_user_preferences(prefs_host, from_page(kFirstRecord));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(vault(), (ApiCredentials{"sk-stored", "ck-stored"}));
    EXPECT_EQ(key_in(*saved, "deepseekApiKey"), "sk-stored");
    EXPECT_EQ(read_file(config() / kPreferencesFileName).find("sk-stored"), std::string::npos);
  }
}

TEST_F(PageSaves, OnceLoadedAnEmptiedKeyClearsAndAnAbsentOneStays) {
  ASSERT_TRUE(credential_store::save_credentials(config(), {"sk-1", "ck-1"}, {}).ok());
  write_file(config() / kPreferencesFileName, R"({"schemaVersion": 2, "onboarding": {"status": "completed"}})");
  // This load matters for the saves below: it finds a valid file, and from then on a blank key
  // field counts as the user's own edit.
  ASSERT_TRUE(get_user_preferences(prefs_host)->existsOnDisk);

  // Neither key field is present, so both stay in the vault, and the answer is filled with the
  // stored customApiKey.
  auto saved = save_user_preferences(prefs_host, from_page(R"({"clientProfile": {"modelSettings": {"providerMode": "custom"}}})"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(vault(), (ApiCredentials{"sk-1", "ck-1"}));
  EXPECT_EQ(key_in(*saved, "customApiKey"), "ck-1");

  // Only customApiKey is present and blank, so ck-1 goes while the absent deepseekApiKey keeps
  // sk-1.
  saved = save_user_preferences(prefs_host, from_page(R"({"clientProfile": {"modelSettings": {"customApiKey": ""}}})"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(vault(), (ApiCredentials{"sk-1", ""}));
}

// A save touches the vault, the preferences file and the record in memory. Both failures below
// carry a new key, so a vault changed without the preferences following would show up as a
// difference.
TEST_F(PageSaves, FailedSaveLeavesBothFilesAndMemoryAsTheyWere) {
  ASSERT_TRUE(credential_store::save_credentials(config(), {"sk-old", ""}, {}).ok());
  write_file(config() / kPreferencesFileName, R"({"schemaVersion": 2, "onboarding": {"status": "completed"}})");
  ASSERT_TRUE(get_user_preferences(prefs_host)->existsOnDisk);
  const StoredUserPreferences memory_before = *preferences.get();
  const std::string vault_before = read_file(config() / kVaultFileName);
  const std::string new_key = R"({"clientProfile": {"modelSettings": {"deepseekApiKey": "sk-new"}}})";

  // The preferences file cannot be replaced: a directory that is not empty sits at its name.
  std::filesystem::remove(config() / kPreferencesFileName);
  // A rename cannot replace a directory that has entries, so this blocks the write without relying
  // on permissions, which would not stop a run as root.
  std::filesystem::create_directories(config() / kPreferencesFileName / "occupied");
  auto saved = save_user_preferences(prefs_host, from_page(new_key));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(read_file(config() / kVaultFileName), vault_before);
  EXPECT_EQ(*preferences.get(), memory_before);
  // Pages must not be told of an update that did not happen.
  EXPECT_TRUE(emitted.empty());

  // The record is too large to write.
  std::filesystem::remove_all(config() / kPreferencesFileName);
  // The notes alone fill the size limit, so the JSON around them puts the record over it.
  const std::string huge = R"({"clientProfile": {"notes": ")" + std::string(kPreferencesSizeLimit, 'n') +
                           R"(", "modelSettings": {"deepseekApiKey": "sk-new"}}})";
  saved = save_user_preferences(prefs_host, from_page(huge));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kTooLargeText);
  EXPECT_EQ(read_file(config() / kVaultFileName), vault_before);
  EXPECT_EQ(*preferences.get(), memory_before);

  // Nothing is left behind by either failure.
  EXPECT_EQ(names_in(config()), (std::vector<std::string>{std::string(kVaultFileName)}));
}

// Works on the load and save functions directly, with a bare directory and no command host, so
// each test chooses the files and the blank key rule itself.
class KeyFiles : public ::testing::Test {
 protected:
  LoadedUserPreferences load() { return load_preferences_internal(dir.path(), {}, kNow); }
  ApiCredentials vault() { return credential_store::load_credentials(dir.path(), {}); }
  // With the default Clear, a blank key field is a request to empty that key. Only clientProfile
  // comes from the caller; the other fields are defaults.
  support::Result<StoredUserPreferences> save(std::string_view profile, BlankKeys blanks = BlankKeys::Clear) {
    StoredUserPreferences p = default_preferences();
    p.clientProfile = *json::parse(profile);
    return save_preferences_internal(dir.path(), p, {}, blanks);
  }
  TempDir dir;
};

TEST_F(KeyFiles, UnreadableVaultIsNeverBlankedAndIsBackedUpBeforeANewKeyReplacesIt) {
  // One vault is valid JSON whose hex cannot be decoded, the other breaks off mid-object. Both
  // must be kept byte for byte until something real replaces them.
  const std::string damaged = R"({"version": 2, "deepseekHex": "zz-not-hex"})";
  for (std::string_view text : {std::string_view(damaged), std::string_view("{ truncated")}) {
    SCOPED_TRACE(text);
    // Without this, the backup from the first round would fail the check that a harmless save
    // makes none.
    std::filesystem::remove(dir / kVaultBackupName);
    write_file(dir / kVaultFileName, text);
    // A save that changes something else (the vault reads as blank keys) leaves it alone.
    ASSERT_TRUE(save(R"({"modelSettings": {"deepseekApiKey": "", "customApiKey": ""}})").ok());
    EXPECT_EQ(read_file(dir / kVaultFileName), text);
    EXPECT_FALSE(std::filesystem::exists(dir / kVaultBackupName));

    // A key the user typed replaces it, once an owner-only copy exists.
    ASSERT_TRUE(save(R"({"modelSettings": {"customApiKey": "ck-new"}})").ok());
    // The first key is blank because the damaged text gave nothing to carry over; the backup is
    // the one place its bytes survive.
    EXPECT_EQ(vault(), (ApiCredentials{"", "ck-new"}));
    EXPECT_EQ(read_file(dir / kVaultBackupName), text);
    EXPECT_EQ(file_mode(dir / kVaultBackupName), 0600u);
  }
}

TEST_F(KeyFiles, BackupsAreFreshOwnerOnlyFilesNeverWrittenThroughAPlantedLink) {
  TempDir elsewhere;
  const auto victim = elsewhere / "victim";
  // Ten characters over the limit, and only spaces, so it is the size that is tested.
  const std::string oversized(kPreferencesSizeLimit + 10, ' ');
  struct Case {
    const char* what;
    std::string prefs;
    std::string_view backup;
  };
  for (const Case& c : {Case{"corrupt", "{", kCorruptBackupName}, Case{"oversized", oversized, kCorruptBackupName}}) {
    SCOPED_TRACE(c.what);
    write_file(victim, "keep me");
    ::chmod(victim.c_str(), 0644);
    std::filesystem::remove(dir / c.backup);
    // The link sits where the backup will go. Writing through it would overwrite the victim's
    // text, and setting the mode through it would turn 0644 into 0600, so both are checked.
    std::filesystem::create_symlink(victim, dir / c.backup);
    write_file(dir / kPreferencesFileName, c.prefs);
    (void)load();
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_EQ(file_mode(victim), 0644u);
    // The backup replaced the link itself with a regular file holding the rejected preferences.
    EXPECT_FALSE(is_link(dir / c.backup));
    EXPECT_EQ(read_file(dir / c.backup), c.prefs);
    EXPECT_EQ(file_mode(dir / c.backup), 0600u);
  }

  // The legacy backup is create-only: a planted link is neither followed nor replaced.
  write_file(victim, "keep me");
  std::filesystem::create_symlink(victim, dir / kLegacyBackupName);
  // A record without schemaVersion takes the migration path, which is what makes a legacy backup.
  // Loading must still succeed when the name for that backup is already taken.
  write_file(dir / kPreferencesFileName, R"({"autoClearOnOpen": false})");
  EXPECT_TRUE(load().existsOnDisk);
  EXPECT_EQ(read_file(victim), "keep me");

  // The companion overlay's backup is a fresh file too.
  std::filesystem::create_symlink(victim, dir / companion_config::kOverlayBackupFile);
  write_file(dir / companion_config::kOverlayFile, "not json");
  // The overlay is not valid JSON, so the change has to set the old text aside before it can write
  // a new overlay.
  ASSERT_TRUE(companion_config::mutate_overlay_quick(dir.path(), "lazy_nightowl", std::nullopt, false, 0).ok());
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(read_file(dir / companion_config::kOverlayBackupFile), "not json");
}

TEST_F(KeyFiles, MigratedBackupLosesItsKeysOnceTheVaultHoldsThem) {
  const std::string legacy =
      R"({"autoClearOnOpen": false, "clientProfile": {"modelSettings": {"deepseekApiKey": "sk-plain", "customBaseUrl": "u"}}})";
  write_file(dir / kPreferencesFileName, legacy);
  auto loaded = load();
  EXPECT_TRUE(loaded.existsOnDisk);
  // The plain key from the old record has moved to the vault; only then may the backup lose its
  // copy.
  EXPECT_EQ(vault().deepseek, "sk-plain");
  const std::string backup = read_file(dir / kLegacyBackupName);
  EXPECT_EQ(backup.find("sk-plain"), std::string::npos);
  auto kept = json::parse(backup);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept->find("autoClearOnOpen"), json::Value(false));
  // Only the key is removed from the backup. Other settings, even those beside it in
  // modelSettings, stay for a later restore.
  EXPECT_EQ(kept->find("clientProfile")->find("modelSettings")->find("customBaseUrl")->as_string(), "u");
  EXPECT_EQ(file_mode(dir / kLegacyBackupName), 0600u);

  // A backup an earlier version left readable by all, with its key in clear, is mended at the next load.
  write_file(dir / kLegacyBackupName, legacy);
  ::chmod((dir / kLegacyBackupName).c_str(), 0644);
  // This file is given wide permissions as well, so the load has to tighten both backups,
  // including the one with no key to remove.
  write_file(dir / kCorruptBackupName, "old");
  ::chmod((dir / kCorruptBackupName).c_str(), 0644);
  (void)load();
  EXPECT_EQ(read_file(dir / kLegacyBackupName).find("sk-plain"), std::string::npos);
  EXPECT_EQ(file_mode(dir / kLegacyBackupName), 0600u);
  EXPECT_EQ(file_mode(dir / kCorruptBackupName), 0600u);
}

}  // namespace
}  // namespace kivo::user_settings
