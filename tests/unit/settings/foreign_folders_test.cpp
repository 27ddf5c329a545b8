// Two local users share /tmp. Another user who made /tmp/.config first, open to all, with a
// preferences file of its own, must get nothing from the user: its settings are not adopted and no
// key is saved beside them, whether the program looks there for want of HOME or is sent there.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/windows.hpp"
#include "private_tmp.hpp"
#include "settings/companion_files.hpp"
#include "settings/preferences_file.hpp"
#include "support/private_dir.hpp"

namespace kivo::user_settings {
namespace {

namespace fs = std::filesystem;
using test::SharedTmp;

constexpr const char* kIdentifier = "com.kivotovli.kivo";
// The marker of the planted record: if it turns up in loaded preferences, the other user's file
// was adopted.
constexpr const char* kPlantedUrl = "http://127.0.0.1:9/other-users-listener";

// Plants a complete record with finished onboarding, so that a load which ignores it does so
// because of whose it is and not because it is malformed. Returns false when the folder or the
// file could not be made.
bool plant_preferences() {
  const fs::path dir = fs::path("/tmp/.config") / kIdentifier;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  // The unnamed stream is closed at the end of this statement, so the file is complete before its
  // existence is checked.
  std::ofstream(dir / kPreferencesFileName)
      << R"({"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7", "updatedAtMs": 1},)"
      << R"( "clientProfile": {"modelSettings": {"providerMode": "custom", "customBaseUrl": ")" << kPlantedUrl
      << R"("}}})";
  return fs::exists(dir / kPreferencesFileName);
}

// Looks inside a value only after checking that it is an object, so a profile of any shape gives
// an empty string instead of failing.
std::string base_url_of(const StoredUserPreferences& p) {
  const json::Value* ms = p.clientProfile.is_object() ? p.clientProfile.find("modelSettings") : nullptr;
  const json::Value* url = ms && ms->is_object() ? ms->find("customBaseUrl") : nullptr;
  return url && url->is_string() ? std::string(url->as_string()) : std::string();
}

// The key set here is the one a save has to put into the credential vault, which is where the
// checks look for it.
StoredUserPreferences with_key() {
  StoredUserPreferences p = default_preferences();
  p.clientProfile = json::Value::object({{"modelSettings", json::Value::object({{"customApiKey", "sk-users-own"}})}});
  return p;
}

// What the other user's folder holds besides its own file.
std::string added_to_planted_folder() {
  // Names are joined with a space, and an empty result means that nothing was added. The iterator
  // throws if the folder is absent, so call this only after planting.
  std::string added;
  for (const auto& entry : fs::directory_iterator(fs::path("/tmp/.config") / kIdentifier))
    if (entry.path().filename() != kPreferencesFileName) added += entry.path().filename().string() + " ";
  return added;
}

class ForeignFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so nothing is mounted and no identity is
    // changed on a machine that does not allow it.
    if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  }
};

TEST_F(ForeignFolders, WithoutHomeTheUsersOwnHomeIsUsedNeverTheSharedFolder) {
  const std::string report = test::with_shared_tmp(plant_preferences, [] {
    // Each deviation appends a phrase and an empty string means success, so one run names
    // everything that went wrong. The bodies below all report this way.
    std::string said;
    const fs::path config = platform::user_config_dir(kIdentifier);
    const fs::path home = SharedTmp::kHome;
    // With HOME unset, the home has to be found by other means than the environment; falling back
    // to /tmp would give the planted folder.
    if (config != home / ".config" / kIdentifier) said += "config folder " + config.string() + "; ";
    if (platform::user_cache_dir(kIdentifier) != home / ".cache" / kIdentifier)
      said += "cache folder " + platform::user_cache_dir(kIdentifier).string() + "; ";
    // Load before saving: once the save below has run, the folder holds the user's own record and
    // this check would prove nothing.
    if (base_url_of(load_preferences_internal(config, {}).preferences) == kPlantedUrl) said += "planted URL adopted; ";
    if (!save_preferences_internal(config, with_key(), {}).ok()) said += "save in the own home failed; ";
    if (!fs::exists(config / credential_store::kVaultFileName)) said += "no vault in the own home; ";
    if (const std::string added = added_to_planted_folder(); !added.empty()) said += "written to /tmp: " + added;
    return said;
  });
  EXPECT_EQ(report, "");
}

TEST_F(ForeignFolders, AFolderOfAnotherUserIsNeitherReadNorWritten) {
  const std::string report = test::with_shared_tmp(plant_preferences, [] {
    std::string said;
    // The planted folder is passed in directly, as if the program had been sent there, so choosing
    // a better folder cannot help.
    const fs::path planted = fs::path("/tmp/.config") / kIdentifier;
    ::testing::internal::CaptureStderr();
    const LoadedUserPreferences loaded = load_preferences_internal(planted, {});
    auto saved = save_preferences_internal(planted, with_key(), {});
    // Ends the capture begun above, so it holds what both the load and the save wrote. It must
    // come before the results are reported.
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (loaded.existsOnDisk || base_url_of(loaded.preferences) == kPlantedUrl) said += "planted record adopted; ";
    // The reason names the parent /tmp/.config, not the program's folder inside it: the owners of
    // the folders above count as well.
    const std::string why = "/tmp/.config belongs to another user (uid " + std::to_string(SharedTmp::kOther) + ")";
    if (saved.ok()) said += "the save succeeded; ";
    else if (saved.error().find(why) == std::string::npos) said += "save error: " + saved.error() + "; ";
    if (log.find("kivo-tovli: refusing " + planted.string() + ": " + why) == std::string::npos)
      said += "standard error: " + log + "; ";
    // The error alone is not enough; the folder must also hold nothing but the file that was
    // planted.
    if (const std::string added = added_to_planted_folder(); !added.empty()) said += "written to /tmp: " + added;
    return said;
  });
  EXPECT_EQ(report, "");
}

// The user's own configuration folder, left open to all by an older version or by hand: another
// user put files in it before it was tightened. None of them is read; each is moved aside.
TEST_F(ForeignFolders, FilesAnotherUserPutInTheUsersOpenFolderAreNotRead) {
  using namespace test::private_tmp_detail;
  const fs::path config = fs::path(SharedTmp::kHome) / ".config" / kIdentifier;
  // The files that decide settings, keys, the older backup, the overlay and the companion switch.
  // Each is followed by name through the checks at the end.
  const std::vector<std::string> planted{std::string(kPreferencesFileName), std::string(credential_store::kVaultFileName),
                                         std::string(kLegacyBackupName), std::string(companion_config::kOverlayFile),
                                         std::string(companion_config::kEnabledFile)};
  const std::string report = in_child(make_namespace, [&] {
    // Goes from the outside in, because mkdir makes one level at a time and each folder needs its
    // parent. The folders are handed to the test user while the process still has root's rights.
    for (const fs::path& folder : {fs::path(SharedTmp::kHome), config.parent_path(), config}) {
      if ((!fs::exists(folder) && ::mkdir(folder.c_str(), 0755) != 0) ||
          ::chown(folder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 || ::chmod(folder.c_str(), 0755) != 0)
        return std::string("setup failed");
    }
    (void)::chmod(config.c_str(), 0777);
    // Giving up root cannot be undone, so the other user's part runs in a child of its own. The
    // enclosing process stays root and can still become the test user afterwards.
    const std::string plant = in_child([] { return become(SharedTmp::kOther); }, [&] {
      const std::string record =
          R"({"schemaVersion": 2, "magicOptimize": {"consentGranted": true}, "clientProfile": {"modelSettings": )"
          R"({"providerMode": "custom", "customBaseUrl": ")" + std::string(kPlantedUrl) + R"("}}})";
      std::ofstream(config / kPreferencesFileName) << record;
      // Sealed in the proper way, so the planted key would be unsealed and used if the file were
      // read at all.
      std::ofstream(config / credential_store::kVaultFileName)
          << R"({"version": 2, "customHex": ")" << credential_store::seal_secret("sk-theirs") << R"("})";
      std::ofstream(config / kLegacyBackupName) << record;
      std::ofstream(config / companion_config::kOverlayFile) << R"({"activePresetId": "theirs"})";
      // A missing switch file means on, so false is the value that shows whether the file was
      // read.
      std::ofstream(config / companion_config::kEnabledFile) << "false";
      return std::string();
    });
    // The child's report is passed on, so a setup that failed is not mistaken for a pass.
    if (!plant.empty()) return plant;
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    // Without these variables the folder is derived from the user's home, which has to lead to the
    // same config path.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) ::unsetenv(name);

    std::string said;
    ::testing::internal::CaptureStderr();
    const LoadedUserPreferences loaded = load_preferences_internal(platform::user_config_dir(kIdentifier), {});
    const bool enabled = companion_config::load_enabled(config);
    // The bound of 65,536 bytes is far above the size of the planted overlay, so its size cannot
    // be the reason for a failure.
    auto overlay = companion_config::read_bounded(config / companion_config::kOverlayFile, 1 << 16);
    // The second load finds the files already moved aside. It must not pick them up under their
    // new names, nor report them again.
    const LoadedUserPreferences again = load_preferences_internal(config, {});
    // What the user saves from now on is kept as usual; the load after it checks the backups too.
    const bool saved = save_preferences_internal(config, with_key(), {}).ok();
    // Checked only for the record's existence, since by now the folder holds what the user saved.
    const LoadedUserPreferences after_save = load_preferences_internal(config, {});
    const std::string log = ::testing::internal::GetCapturedStderr();

    if (loaded.existsOnDisk || base_url_of(loaded.preferences) == kPlantedUrl) said += "planted record adopted; ";
    if (loaded.preferences.magicOptimize.consentGranted) said += "planted consent adopted; ";
    // The load after the save is left out on purpose, because it is supposed to carry a key, the
    // user's own.
    for (const LoadedUserPreferences* before_save : {&loaded, &again})
      if (!extract_profile_credentials(before_save->preferences.clientProfile).custom.empty()) said += "planted key adopted; ";
    if (!enabled) said += "planted companion switch adopted; ";
    // NotFound is required, not just a failure: to its readers a foreign file has to look like one
    // that is not there.
    if (overlay.ok() || overlay.error().kind != companion_config::IoError::Kind::NotFound) said += "planted overlay read; ";
    for (const std::string& name : planted) {
      struct stat there {};
      // The save has written new files under some of these names, so a file may be present as long
      // as the user owns it. lstat looks at the entry itself, where stat would follow a link to
      // its target.
      if (::lstat((config / name).c_str(), &there) == 0 && there.st_uid != SharedTmp::kUser) said += name + " left in place; ";
      if (!fs::exists(config / (name + ".not-own.bak"))) said += name + " not moved aside; ";
      const std::string line = "kivo-tovli: " + (config / name).string() + " belongs to another user (uid " +
                               std::to_string(SharedTmp::kOther) + "): it is not read, and was moved aside to " + name +
                               ".not-own.bak\n";
      const std::size_t at = log.find(line);
      // The message must occur exactly once over three loads and a save, so a second search starts
      // just after the first hit.
      if (at == std::string::npos || log.find(line, at + 1) != std::string::npos) said += "said for " + name + ": " + log;
    }
    struct stat st {};
    // The folder began as 0777; the mask 077 picks out the bits for group and others, and all of
    // them must be gone.
    if (::stat(config.c_str(), &st) != 0 || (st.st_mode & 077) != 0) said += "the folder was not tightened; ";
    if (!saved || !after_save.existsOnDisk) said += "the save failed; ";
    // The vault under the original name must be the new one; sk-theirs here would mean that the
    // planted file had survived the save.
    if (credential_store::load_credentials(config, {}).custom != "sk-users-own") said += "the user's key was not kept; ";
    return said;
  });
  EXPECT_EQ(report, "");
}

// An earlier `sudo -E` run or a `sudo cp` left root's files in the user's own folder: root could
// change them anyway, so they are read as the user's, and the next save puts the user's own files
// (0600, the user's) in their place.
TEST_F(ForeignFolders, FilesRootLeftInTheUsersFolderAreReadAndReplacedByTheUsersOwnAtTheNextSave) {
  using namespace test::private_tmp_detail;
  const fs::path config = fs::path(SharedTmp::kHome) / ".config" / kIdentifier;
  const std::string report = in_child(make_namespace, [&] {
    for (const fs::path& folder : {config.parent_path(), config})
      if (::mkdir(folder.c_str(), 0700) != 0 || ::chown(folder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0)
        return std::string("setup failed");
    // Written before the process becomes the test user, so root owns these three files.
    std::ofstream(config / kPreferencesFileName)
        << R"({"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7", "updatedAtMs": 1},)"
        << R"( "clientProfile": {"modelSettings": {"providerMode": "custom", "customBaseUrl": "http://sudo-run"}}})";
    std::ofstream(config / credential_store::kVaultFileName)
        << R"({"version": 2, "customHex": ")" << credential_store::seal_secret("sk-from-sudo") << R"("})";
    std::ofstream(config / companion_config::kEnabledFile) << "false";
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) ::unsetenv(name);

    std::string said;
    ::testing::internal::CaptureStderr();
    const LoadedUserPreferences loaded = load_preferences_internal(config, {});
    // Read before the save, while the switch is still root's file. Off is the proof that it was
    // read, because a missing or ignored file would mean on.
    const bool enabled = companion_config::load_enabled(config);
    StoredUserPreferences next = with_key();
    auto saved = save_preferences_internal(config, next, {});
    const std::string log = ::testing::internal::GetCapturedStderr();

    if (!loaded.existsOnDisk || base_url_of(loaded.preferences) != "http://sudo-run") said += "root's record not read; ";
    // The preferences file carries no key, so a key in the loaded profile can only have come from
    // root's vault.
    if (extract_profile_credentials(loaded.preferences.clientProfile).custom != "sk-from-sudo") said += "root's vault not read; ";
    if (enabled) said += "root's companion switch not read; ";
    if (!saved.ok()) said += "the save failed: " + saved.error() + "; ";
    // The companion switch is not in this list because nothing in this test writes it.
    for (const auto& name : {std::string(kPreferencesFileName), std::string(credential_store::kVaultFileName)}) {
      struct stat st {};
      // Writing into root's file would keep root as its owner, so a change of owner shows that a
      // new file took its place. The mode must be exactly 0600.
      if (::lstat((config / name).c_str(), &st) != 0 || st.st_uid != SharedTmp::kUser || (st.st_mode & 0777) != 0600)
        said += name + " is not the user's own after the save; ";
    }
    if (credential_store::load_credentials(config, {}).custom != "sk-users-own") said += "the new key was not kept; ";
    // Root's files are accepted, so none may be set aside the way another user's files are.
    for (const auto& entry : fs::directory_iterator(config))
      if (entry.path().string().find(".not-own") != std::string::npos) said += "moved aside: " + entry.path().string() + "; ";
    // Once for each of root's files, however often it is read.
    for (const auto& name : {std::string(kPreferencesFileName), std::string(credential_store::kVaultFileName),
                             std::string(companion_config::kEnabledFile)}) {
      const std::string line = "kivo-tovli: " + (config / name).string() +
                               " belongs to root: it is read as the user's own, and the next save puts the user's own in its place\n";
      const std::size_t at = log.find(line);
      // Fails when the message is missing as well as when it appears a second time.
      if (at == std::string::npos || log.find(line, at + 1) != std::string::npos) said += "said for " + name + "; ";
    }
    if (log.find("not-own") != std::string::npos) said += "standard error: " + log;
    return said;
  });
  EXPECT_EQ(report, "");
}

// A `sudo` run made ~/.config root's before the program's folder was in it: every write names the
// folder it cannot make and why, and standard error says so once.
TEST_F(ForeignFolders, EveryWriteNamesTheFolderItCannotMakeInRootsConfigFolder) {
  using namespace test::private_tmp_detail;
  const fs::path config = fs::path(SharedTmp::kHome) / ".config" / kIdentifier;
  const std::string report = in_child(make_namespace, [&] {
    // Made by root with 0755, the folder can be entered by the test user but nothing can be
    // created in it.
    if (::mkdir(config.parent_path().c_str(), 0755) != 0) return std::string("setup failed");
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) ::unsetenv(name);

    std::string said;
    ::testing::internal::CaptureStderr();
    const fs::path resolved = platform::user_config_dir(kIdentifier);
    // Preferences, keys and the companion switch are written by three separate functions, and each
    // has to meet the same refusal.
    auto saved = save_preferences_internal(resolved, with_key(), {});
    auto keys = credential_store::save_credentials(resolved, {"sk-users-own", ""}, {});
    auto companion = companion_config::publish(resolved / companion_config::kEnabledFile, "false", true);
    const std::string log = ::testing::internal::GetCapturedStderr();

    // Names the folder that could not be made, the system's reason and the owner of the parent
    // that caused it.
    const std::string why = "cannot create " + config.string() + ": Permission denied (" +
                            config.parent_path().string() + " belongs to root)";
    if (resolved != config) said += "config folder " + resolved.string() + "; ";
    if (saved.ok() || saved.error() != why) said += "save: " + (saved.ok() ? "kept" : saved.error()) + "; ";
    // Searched for within the message and not compared whole, because the credential store may put
    // the failed step in front of the reason.
    if (keys.ok() || keys.error().find(why) == std::string::npos) said += "keys: " + (keys.ok() ? "kept" : keys.error()) + "; ";
    if (companion.ok() || companion.error().message != why)
      said += "companion: " + (companion.ok() ? "kept" : companion.error().message) + "; ";
    // Comparing the whole output shows that three failed writes lead to a single line.
    if (log != "kivo-tovli: " + why + "; nothing can be kept there\n") said += "standard error:\n" + log;
    return said;
  });
  EXPECT_EQ(report, "");
}

// Under umask 002 (or none) with a primary group another account shares, and an open home with no
// ~/.config yet: the folders the program makes are the user's alone, so every write it makes there
// is kept, and the cache folder an update is staged in is usable.
TEST_F(ForeignFolders, FoldersItMakesAreTheUsersAloneWhateverTheUmaskAndGroup) {
  using namespace test::private_tmp_detail;
  // A plain mkdir with 0777 would give 0775 under 002 and 0777 under 000, both open to the shared
  // group. Under 0277 even 0700 becomes 0500, which the owner cannot write to, so asking mkdir for
  // a mode is not enough and it has to be set afterwards.
  for (const mode_t mask : {mode_t{002}, mode_t{000}, mode_t{0277}}) {
    const std::string report = in_child(make_namespace, [&] {
      // Gives both accounts the same primary group, so that group permission on a folder would
      // really let the other user in.
      const std::string passwd = "root:x:0:0:root:/root:/bin/sh\nkivo-test:x:" + std::to_string(SharedTmp::kUser) + ":" +
                                 std::to_string(SharedTmp::kSharedGroup) + "::" + SharedTmp::kHome +
                                 ":/bin/sh\nkivo-other:x:" + std::to_string(SharedTmp::kOther) + ":" +
                                 std::to_string(SharedTmp::kSharedGroup) + "::/nonexistent:/bin/sh\n";
      if (!bind_text_over("/etc/passwd", passwd) || ::chmod(SharedTmp::kHome, 0755) != 0) return std::string("setup failed");
      // The order matters: the extra groups and the group id must change while the process is
      // still root, because after setuid it may no longer change them.
      if (::setgroups(0, nullptr) != 0 || ::setgid(SharedTmp::kSharedGroup) != 0 || ::setuid(SharedTmp::kUser) != 0)
        return std::string("cannot become the test user");
      ::umask(mask);
      // The cache variable is cleared too, since this test also checks the default cache folder.
      for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) ::unsetenv(name);

      std::string said;
      const fs::path config = platform::user_config_dir(kIdentifier);
      const fs::path cache = platform::user_cache_dir(kIdentifier);
      ::testing::internal::CaptureStderr();
      auto saved = save_preferences_internal(config, with_key(), {});
      auto companion = companion_config::publish(config / companion_config::kEnabledFile, "false", true);
      // Prepares the cache folder directly, as a step that stages an update there would need it.
      auto staging = support::prepare_private_directory(cache);
      const LoadedUserPreferences loaded = load_preferences_internal(config, {});
      const std::string log = ::testing::internal::GetCapturedStderr();
      if (!saved.ok()) said += "save: " + saved.error() + "; ";
      if (!companion.ok()) said += "companion: " + companion.error().message + "; ";
      if (!staging.ok()) said += "cache: " + staging.error() + "; ";
      // Reading the record back shows that the program accepts the folders it has just made; a
      // folder it considered open could be refused at the next load.
      if (!loaded.existsOnDisk || extract_profile_credentials(loaded.preferences.clientProfile).custom != "sk-users-own")
        said += "the saved record was not read back; ";
      // The parents are included because the home had neither of them, so the program made these
      // as well. The mask 07777 takes in the setuid, setgid and sticky bits, so the mode must be
      // 0700 and nothing more.
      for (const fs::path& made : {config.parent_path(), config, cache.parent_path(), cache}) {
        struct stat st {};
        if (::stat(made.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700) said += made.string() + " not 0700; ";
      }
      // Nothing is out of order here, so not a single warning is expected.
      if (!log.empty()) said += "standard error: " + log;
      return said;
    });
    // Printed in octal, so a failure shows the mask in the form used in the list above.
    EXPECT_EQ(report, "") << "umask " << std::oct << mask;
  }
}

// No home at all (a uid the password database does not name, HOME unset): standard error says
// that, and where an update goes instead, never that another user is to blame.
TEST_F(ForeignFolders, WithoutAHomeStandardErrorBlamesTheMissingHome) {
  // There is nothing to plant, so the first callback only reports success. The last argument runs
  // the body under a uid without an entry in the password database.
  const std::string report = test::with_shared_tmp(
      [] { return true; },
      [] {
        std::string said;
        ::unsetenv("TMPDIR");
        ::testing::internal::CaptureStderr();
        // Both paths come back empty. Joining an empty path with page-storage.json gives a
        // relative name whose parent is empty again, so the folder helper below has to refuse an
        // empty path instead of using the current directory.
        const fs::path config = platform::user_config_dir(kIdentifier);
        const fs::path cache = platform::user_cache_dir(kIdentifier);
        // What a writer of a file in the configuration folder meets.
        const std::error_code made = support::make_private_directory((config / "page-storage.json").parent_path());
        auto saved = save_preferences_internal(config, with_key(), {});
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (!config.empty() || !cache.empty()) said += "folders resolved: " + config.string() + " " + cache.string() + "; ";
        if (made.message() != "there is no home folder to keep it in") said += "error: " + made.message() + "; ";
        // The save has to give the same reason as the folder helper, word for word.
        if (saved.ok() || saved.error() != "there is no home folder to keep it in") said += "save: " + (saved.ok() ? "kept" : saved.error()) + "; ";
        // One message comes from looking for the folders and one from the refused writes. Both
        // lookups and both writes are made before the capture ends, so each message must be given
        // once and not per call.
        const std::string expected =
            "kivo-tovli: no home folder: HOME is not set and the password database names none for uid " +
            std::to_string(SharedTmp::kNoEntry) +
            "; settings and keys are not kept, the cache is not kept and a verified update is staged in "
            "/tmp/kivo_updater_staging\n"
            "kivo-tovli: not kept: there is no home folder (HOME is not set and the password database names none)\n";
        // Compared whole, so an additional line, such as one that blames another user, fails the
        // test too.
        if (log != expected) said += "standard error:\n" + log;
        return said;
      },
      SharedTmp::kNoEntry);
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace kivo::user_settings
