// The configuration folder holds per-user settings, keys, statistics and the install id: it and
// its files are the owner's only, when new and, after the next save, when an older version left
// them open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/companion_files.hpp"
#include "settings/preferences_file.hpp"
#include "settings_fixture.hpp"

namespace kivo::user_settings {
namespace {

using settings_testing::file_mode;
using settings_testing::read_file;
using settings_testing::TempDir;
using settings_testing::write_file;

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }

  StoredUserPreferences with_key() {
    StoredUserPreferences p = default_preferences();
    p.clientProfile = json::Value::object({{"modelSettings", json::Value::object({{"deepseekApiKey", "sk-private"}})}});
    return p;
  }

  TempDir home;
  const std::filesystem::path dir = home / "config" / "com.kivotovli.kivo";
  mode_t old_umask_ = 0;
};

TEST_F(PrivateFiles, NewFolderAndFilesAreTheOwnersOnly) {
  ASSERT_TRUE(save_preferences_internal(dir, with_key(), {}).ok());
  EXPECT_EQ(file_mode(dir), 0700u);
  EXPECT_EQ(file_mode(dir / kPreferencesFileName), 0600u);
  EXPECT_EQ(file_mode(dir / credential_store::kVaultFileName), 0600u);

  ASSERT_TRUE(companion_config::publish(dir / companion_config::kEnabledFile, "false", true).ok());
  ASSERT_TRUE(companion_config::publish(dir / companion_config::kPacksDir / "a.kivopack.json", "{}", true).ok());
  EXPECT_EQ(file_mode(dir / companion_config::kEnabledFile), 0600u);
  EXPECT_EQ(file_mode(dir / companion_config::kPacksDir), 0700u);
  EXPECT_EQ(file_mode(dir / companion_config::kPacksDir / "a.kivopack.json"), 0600u);
}

TEST_F(PrivateFiles, WhatAnOlderVersionLeftOpenIsTightenedAtTheNextSave) {
  const std::vector<std::filesystem::path> files{dir / kPreferencesFileName, dir / companion_config::kCompanionFile,
                                                 dir / companion_config::kOverlayFile, dir / "optimizer_bounds.json",
                                                 dir / companion_config::kPacksDir / "a.kivopack.json"};
  for (const auto& f : files) {
    write_file(f, "{}");
    ::chmod(f.c_str(), 0644);
  }
  ::chmod((dir / companion_config::kPacksDir).c_str(), 0755);
  ::chmod(dir.c_str(), 0755);
  // A link in the folder leads elsewhere: what it points at is not ours to change.
  TempDir elsewhere;
  write_file(elsewhere / "shared", "x");
  ::chmod((elsewhere / "shared").c_str(), 0644);
  std::filesystem::create_symlink(elsewhere / "shared", dir / "link");

  ASSERT_TRUE(save_preferences_internal(dir, default_preferences(), {}).ok());
  EXPECT_EQ(file_mode(dir), 0700u);
  EXPECT_EQ(file_mode(dir / companion_config::kPacksDir), 0700u);
  for (const auto& f : files) EXPECT_EQ(file_mode(f), 0600u) << f;
  EXPECT_EQ(file_mode(elsewhere / "shared"), 0644u);
  EXPECT_EQ(read_file(dir / companion_config::kCompanionFile), "{}");
}

// The configuration folder may be a link (a dotfile manager's, say): the folder it leads to holds
// the files, so it is tightened when it is the user's own; one of another user is never changed
// and never used.
TEST_F(PrivateFiles, ALinkedConfigurationFolderIsTightenedWhenItIsTheUsersOwnAndRefusedOtherwise) {
  TempDir real;
  const auto target = real / "settings";
  std::filesystem::create_directories(target);
  ::chmod(target.c_str(), 0755);
  std::filesystem::create_directories(dir.parent_path());
  std::filesystem::create_symlink(target, dir);
  ASSERT_TRUE(save_preferences_internal(dir, default_preferences(), {}).ok());
  EXPECT_EQ(file_mode(target), 0700u);
  EXPECT_EQ(file_mode(target / kPreferencesFileName), 0600u);

  // Only root can hand a folder to another user here.
  if (::geteuid() != 0) return;
  ::chmod(target.c_str(), 0755);
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  std::filesystem::remove(target / kPreferencesFileName);
  ::testing::internal::CaptureStderr();
  auto refused = save_preferences_internal(dir, default_preferences(), {});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(file_mode(target), 0755u);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  // Refused, and said so, rather than written where another user could read or change it.
  const std::string why = "refusing " + dir.string() + ": " + target.string() + " belongs to another user (uid 65534)";
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), why);
  EXPECT_FALSE(std::filesystem::exists(target / kPreferencesFileName));
  EXPECT_NE(log.find("kivo-tovli: " + why), std::string::npos) << log;
}

}  // namespace
}  // namespace kivo::user_settings
