// Two local users share /tmp. Another user who made /tmp/.config first, open to all, with a
// preferences file of its own, must get nothing from the user: its settings are not adopted and no
// key is saved beside them, whether the program looks there for want of HOME or is sent there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/windows.hpp"
#include "private_tmp.hpp"
#include "settings/preferences_file.hpp"

namespace kivo::user_settings {
namespace {

namespace fs = std::filesystem;
using test::SharedTmp;

constexpr const char* kIdentifier = "com.kivotovli.kivo";
constexpr const char* kPlantedUrl = "http://127.0.0.1:9/other-users-listener";

bool plant_preferences() {
  const fs::path dir = fs::path("/tmp/.config") / kIdentifier;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  std::ofstream(dir / kPreferencesFileName)
      << R"({"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7", "updatedAtMs": 1},)"
      << R"( "clientProfile": {"modelSettings": {"providerMode": "custom", "customBaseUrl": ")" << kPlantedUrl
      << R"("}}})";
  return fs::exists(dir / kPreferencesFileName);
}

std::string base_url_of(const StoredUserPreferences& p) {
  const json::Value* ms = p.clientProfile.is_object() ? p.clientProfile.find("modelSettings") : nullptr;
  const json::Value* url = ms && ms->is_object() ? ms->find("customBaseUrl") : nullptr;
  return url && url->is_string() ? std::string(url->as_string()) : std::string();
}

StoredUserPreferences with_key() {
  StoredUserPreferences p = default_preferences();
  p.clientProfile = json::Value::object({{"modelSettings", json::Value::object({{"customApiKey", "sk-users-own"}})}});
  return p;
}

// What the other user's folder holds besides its own file.
std::string added_to_planted_folder() {
  std::string added;
  for (const auto& entry : fs::directory_iterator(fs::path("/tmp/.config") / kIdentifier))
    if (entry.path().filename() != kPreferencesFileName) added += entry.path().filename().string() + " ";
  return added;
}

class ForeignFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  }
};

TEST_F(ForeignFolders, WithoutHomeTheUsersOwnHomeIsUsedNeverTheSharedFolder) {
  const std::string report = test::with_shared_tmp(plant_preferences, [] {
    std::string said;
    const fs::path config = platform::user_config_dir(kIdentifier);
    const fs::path home = SharedTmp::kHome;
    if (config != home / ".config" / kIdentifier) said += "config folder " + config.string() + "; ";
    if (platform::user_cache_dir(kIdentifier) != home / ".cache" / kIdentifier)
      said += "cache folder " + platform::user_cache_dir(kIdentifier).string() + "; ";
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
    const fs::path planted = fs::path("/tmp/.config") / kIdentifier;
    ::testing::internal::CaptureStderr();
    const LoadedUserPreferences loaded = load_preferences_internal(planted, {});
    auto saved = save_preferences_internal(planted, with_key(), {});
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (loaded.existsOnDisk || base_url_of(loaded.preferences) == kPlantedUrl) said += "planted record adopted; ";
    const std::string why = "/tmp/.config belongs to another user (uid " + std::to_string(SharedTmp::kOther) + ")";
    if (saved.ok()) said += "the save succeeded; ";
    else if (saved.error().find(why) == std::string::npos) said += "save error: " + saved.error() + "; ";
    if (log.find("kivo-tovli: refusing " + planted.string() + ": " + why) == std::string::npos)
      said += "standard error: " + log + "; ";
    if (const std::string added = added_to_planted_folder(); !added.empty()) said += "written to /tmp: " + added;
    return said;
  });
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace kivo::user_settings
