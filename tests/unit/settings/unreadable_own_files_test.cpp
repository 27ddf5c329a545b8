// The user's own files the user cannot read (mode 0000, a chmod gone wrong) and folders the user
// cannot write: nothing of theirs is replaced without a copy, and every failure names its file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include "private_tmp.hpp"
#include "settings/companion_config_reader.hpp"
#include "settings/companion_files.hpp"
#include "settings/companion_overlay.hpp"
#include "settings/credential_store.hpp"
#include "settings/preferences_file.hpp"
#include "support/json.hpp"
#include "shell/optimizer_bounds_file.hpp"

namespace kivo::user_settings {
namespace {

namespace fs = std::filesystem;
using test::SharedTmp;

const fs::path kConfig = fs::path(SharedTmp::kHome) / ".config" / "com.kivotovli.kivo";

// Building the private folders takes root and a mount namespace, so without them each test here is
// skipped. GTEST_SKIP in SetUp also keeps the test body from running, so the bodies need no check
// of their own.
class UnreadableOwnFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  }
};

// The user's configuration folder holding `name` (the user's, mode 0000), then `body` as the user.
std::string with_unreadable_file(const std::string& name, const std::string& text,
                                 const std::function<std::string()>& body) {
  using namespace test::private_tmp_detail;
  // The body answers with a string: empty means everything held, and anything else is a list of
  // complaints. A failed setup comes back the same way, so the caller's comparison with an empty
  // string reports it too.
  return in_child(make_namespace, [&] {
    // Parent first, because mkdir makes a single level. Both folders go to the user, who must
    // later be able to rename and create files inside them.
    for (const fs::path& folder : {kConfig.parent_path(), kConfig})
      if (::mkdir(folder.c_str(), 0700) != 0 || ::chown(folder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0)
        return std::string("setup failed");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its owner and mode change.
    std::ofstream(kConfig / name) << text;
    // The order matters: giving the file away needs root, so become comes last. The switch itself
    // is also needed, since mode 0000 does not stop root from reading and the body would find
    // nothing unreadable.
    if (::chown((kConfig / name).c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 ||
        ::chmod((kConfig / name).c_str(), 0) != 0 || !become(SharedTmp::kUser))
      return std::string("setup failed");
    // Paths inherited from whoever runs the tests must not steer the body away from the private
    // home.
    for (const char* env : {"HOME", "XDG_CONFIG_HOME"}) ::unsetenv(env);
    return body();
  });
}

// What is kept under the aside name: the user's own text, readable once the user allows it.
std::string kept_aside(const std::string& name, const std::string& text) {
  const fs::path aside = kConfig / (name + ".unreadable");
  // This chmod doubles as the existence check, since it fails when nothing has that name. The
  // owner may change the mode of a file even at 0000, so it works after the switch to the user.
  if (::chmod(aside.c_str(), 0600) != 0) return name + " was not set aside; ";
  std::ifstream in(aside);
  const std::string kept((std::istreambuf_iterator<char>(in)), {});
  // An empty string means the text matches byte for byte; otherwise the fragment is appended to
  // the caller's report.
  return kept == text ? std::string() : name + " set aside holds " + kept + "; ";
}

// The preferences, the companion overlay and the panel bounds file.
TEST_F(UnreadableOwnFiles, PreferencesAndCompanionFilesAreSetAsideBeforeTheNextSaveAndSaidOnce) {
  const std::string record =
      R"({"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7", "updatedAtMs": 1}})";
  const std::string overlay = R"({"version": 2, "activePresetId": "users-own"})";
  struct Case {
    std::string name;
    std::string text;
    std::string consequence;
    // Each function starts, saves and then reads again. The last read is there for the log check:
    // if it met the unreadable file a second time, a second line would appear on standard error.
    std::function<std::string()> start_then_save;
  } cases[] = {
      {std::string(kPreferencesFileName), record, ", starting with default preferences",
       [] {
         std::string said;
         const LoadedUserPreferences loaded = load_preferences_internal(kConfig, {});
         // The unreadable record must look like no record at all, so that the defaults are used.
         if (loaded.existsOnDisk) said += "an unreadable record counted as read; ";
         if (!save_preferences_internal(kConfig, default_preferences(), {}).ok()) said += "the save failed; ";
         (void)load_preferences_internal(kConfig, {});
         return said;
       }},
      {std::string(companion_config::kOverlayFile), overlay, "",
       [] {
         std::string said;
         companion_config::ConfigReader reader;
         auto snapshot = reader.read_snapshot(kConfig);
         // An unreadable overlay must not fail the whole snapshot; it is merely absent from it.
         if (!snapshot.ok()) said += "the start failed: " + snapshot.error().message + "; ";
         else if (snapshot->customOverlay) said += "an unreadable overlay was read; ";
         // The new text differs from the user's overlay, so a copy made after the save instead of
         // before would be noticed in kept_aside.
         if (!companion_config::save_custom_overlay(kConfig, R"({"version": 2})").ok()) said += "the save failed; ";
         (void)reader.read_snapshot(kConfig);
         return said;
       }},
      {std::string(lib::kBoundsFileName), R"({"logicalX": 1, "logicalY": 2, "logicalW": 500, "customized": true})",
       ", and the panel opens beside the pet",
       [] {
         std::string said;
         const fs::path path = kConfig / lib::kBoundsFileName;
         if (lib::read_bounds_file(path).ok()) said += "unreadable bounds were read; ";
         if (!lib::write_bounds_file(path, lib::OptimizerWindowBounds{}).ok()) said += "the save failed; ";
         // Unlike the first read, this one must succeed: the old file has moved away and the new
         // one belongs to the running user with a readable mode.
         if (!lib::read_bounds_file(path).ok()) said += "the saved bounds cannot be read; ";
         return said;
       }},
  };
  for (const Case& c : cases) {
    // Each case gets a child and namespace of its own, so a file set aside by one case cannot take
    // the aside name in the next.
    const std::string report = with_unreadable_file(c.name, c.text, [&] {
      ::testing::internal::CaptureStderr();
      std::string said = c.start_then_save();
      const std::string log = ::testing::internal::GetCapturedStderr();
      said += kept_aside(c.name, c.text);
      // The whole log is compared, so a repeated or additional line fails the case. The overlay
      // has an empty consequence, and its line ends right after ".unreadable".
      const std::string expected = "kivo-tovli: " + (kConfig / c.name).string() + " could not be read; it is kept as " +
                                   (kConfig / c.name).string() + ".unreadable" + c.consequence + "\n";
      if (log != expected) said += "standard error:\n" + log;
      return said;
    });
    EXPECT_EQ(report, "") << c.name;
  }
}

// Its keys may be wanted back: the vault stays as it is, and each key save says which file stops it.
TEST_F(UnreadableOwnFiles, AnUnreadableVaultIsNamedInEveryKeySaveAndOnceOnStandardError) {
  const std::string vault = std::string(credential_store::kVaultFileName);
  // The key is sealed in the parent, before the child exists; the final load in the child must
  // open it again as sk-users-old.
  const std::string text = R"({"version": 2, "customHex": ")" + credential_store::seal_secret("sk-users-old") + R"("})";
  const std::string report = with_unreadable_file(vault, text, [&] {
    std::string said;
    ::testing::internal::CaptureStderr();
    (void)load_preferences_internal(kConfig, {});
    // Two saves, because the refusal must reach the caller each time while standard error carries
    // the line a single time.
    for (const char* key : {"sk-1", "sk-2"}) {
      auto saved = credential_store::save_credentials(kConfig, {"", key}, {});
      const std::string why = (kConfig / vault).string() + " cannot be read (Permission denied)";
      if (saved.ok() || saved.error().find(why) == std::string::npos)
        said += "save: " + (saved.ok() ? std::string("kept") : saved.error()) + "; ";
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The mode is restored only after both saves and the end of the capture; earlier, the saves
    // would have found a readable vault. Getting the old key back proves that neither sk-1 nor
    // sk-2 replaced it.
    if (::chmod((kConfig / vault).c_str(), 0600) != 0 || credential_store::load_credentials(kConfig, {}).custom != "sk-users-old")
      said += "the vault was replaced; ";
    const std::string expected = "kivo-tovli: " + (kConfig / vault).string() +
                                 " cannot be read (Permission denied); its keys are not used, and no key is saved "
                                 "until it can be read\n";
    if (log != expected) said += "standard error:\n" + log;
    return said;
  });
  EXPECT_EQ(report, "");
}

// A folder of the user's that the user cannot write (0500) passes the folder check; the save then
// fails making its temporary file, and says in which folder.
TEST_F(UnreadableOwnFiles, AWriteThatCannotMakeItsTemporaryFileNamesTheFolder) {
  // The file is a mere by-product here: the helper is used for its folders and its switch to the
  // user.
  const std::string report = with_unreadable_file("unrelated", "", [] {
    std::string said;
    // This has to follow the helper's own writing. Mode 0500 leaves listing and entering allowed
    // but forbids new entries, even to the folder's owner.
    if (::chmod(kConfig.c_str(), 0500) != 0) return std::string("setup failed");
    auto saved = save_preferences_internal(kConfig, default_preferences(), {});
    auto companion = companion_config::publish(kConfig / companion_config::kEnabledFile, "false", true);
    auto keys = credential_store::save_credentials(kConfig, {"", "sk-1"}, {});
    // The three writers share this ending, while the vault puts its own words in front of it.
    const std::string why = "in " + kConfig.string() + ": Permission denied";
    if (saved.ok() || saved.error() != "cannot create temporary file " + why)
      said += "save: " + (saved.ok() ? std::string("kept") : saved.error()) + "; ";
    if (companion.ok() || companion.error().message != "cannot create temporary file " + why)
      said += "companion: " + (companion.ok() ? std::string("kept") : companion.error().message) + "; ";
    if (keys.ok() || keys.error() != "Failed to open temp credential vault " + why)
      said += "keys: " + (keys.ok() ? std::string("kept") : keys.error()) + "; ";
    return said;
  });
  EXPECT_EQ(report, "");
}

// A full disk: every save names its file and says no space is left (a release channel save names
// the preferences, not the vault it also rewrites), standard error says so once per file, and
// what was saved before is all still there.
TEST_F(UnreadableOwnFiles, AFullDiskNamesTheFileEachSaveCouldNotWriteAndLosesNothing) {
  using namespace test::private_tmp_detail;
  const std::string report = in_child(make_namespace, [] {
    const fs::path dir = "/tmp/full";
    StoredUserPreferences record = default_preferences();
    // The key travels inside the client profile, yet the last check reads it back through
    // load_credentials. The one preferences save therefore fills the vault as well.
    record.clientProfile = json::Value::object(
        {{"modelSettings", json::Value::object({{"providerMode", "custom"}, {"customApiKey", "sk-before"}})}});
    // The callback makes the save that has to succeed. From here on, each save into this folder is
    // expected to run out of space.
    if (!full_disk_at(dir, [&] { return save_preferences_internal(dir, record, {}).ok(); }))
      return std::string("setup failed");
    const std::string no_space = ": No space left on device";
    std::string said;
    ::testing::internal::CaptureStderr();
    // Beta exists in memory alone; the file must still say Stable at the end.
    record.releaseChannel = ReleaseChannel::Beta;
    // The same failing save runs twice so that a line repeated on standard error would show up.
    for (int twice = 0; twice < 2; ++twice) {
      auto channel = save_preferences_internal(dir, record, {});
      if (channel.ok() || channel.error() != "cannot write " + (dir / kPreferencesFileName).string() + no_space)
        said += "channel: " + (channel.ok() ? std::string("saved") : channel.error()) + "; ";
    }
    auto keys = credential_store::save_credentials(dir, {"", "sk-after"}, {});
    const fs::path vault = dir / credential_store::kVaultFileName;
    if (keys.ok() || keys.error() != "Failed to write credential vault: cannot write " + vault.string() + no_space)
      said += "keys: " + (keys.ok() ? std::string("saved") : keys.error()) + "; ";
    const fs::path enabled = dir / companion_config::kEnabledFile;
    auto companion = companion_config::publish(enabled, "false", true);
    if (companion.ok() || companion.error().message != "cannot write " + enabled.string() + no_space)
      said += "companion: " + (companion.ok() ? std::string("saved") : companion.error().message) + "; ";
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Three files fail here, so each line is searched for separately and their order is left open.
    for (const fs::path& file : {dir / kPreferencesFileName, vault, enabled}) {
      const std::string line = "kivo-tovli: cannot write " + file.string() + no_space + "\n";
      const std::size_t at = log.find(line);
      // The second search starts one character past the first hit, so it finds a repetition and
      // not the same line again.
      if (at == std::string::npos || log.find(line, at + 1) != std::string::npos)
        said += "standard error does not say once " + line;
    }
    // Both files are read back, because the failed channel save touches the vault as well as the
    // preferences.
    const LoadedUserPreferences loaded = load_preferences_internal(dir, {});
    if (!loaded.existsOnDisk || loaded.preferences.releaseChannel != ReleaseChannel::Stable ||
        credential_store::load_credentials(dir, {}).custom != "sk-before")
      said += "what was saved before changed; ";
    return said;
  });
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace kivo::user_settings
