// A start clears the temporary files that saves cut short left in the configuration folder: every
// writer's, the companion's and the vault's included, and nothing of the user's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup/save_leftovers.hpp"
#include "ended_process.hpp"

namespace kivo::lib {
namespace {

namespace fs = std::filesystem;

class SaveLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kivo-leftovers-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
    fs::create_directories(dir / "packs");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path make(const std::string& name) {
    std::ofstream(dir / name) << "partial";
    return dir / name;
  }
  std::vector<std::string> left(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& name : names)
      if (fs::exists(fs::symlink_status(dir / name))) out.push_back(name);
    return out;
  }
  fs::path dir;
};

TEST_F(SaveLeftovers, EveryWritersAreClearedAndTheVaultsOnlyByTheSoleInstance) {
  const std::string dead = std::to_string(test::ended_process());
  const std::vector<std::string> of_ended_writers{
      ".kivo-prefs-" + dead + "-1.tmp",      ".optimizer_bounds-" + dead + "-2.tmp",
      ".kivo-companion-" + dead + "-3.tmp",  "packs/.kivo-companion-" + dead + "-4.tmp",
      ".kivo-vault-" + dead + "-5.tmp",
      // The headless pages' kept storage and its art (up to 7 MiB).
      ".kivo-page-storage-" + dead + "-7.tmp", ".kivo-page-storage-" + dead + "-8.tmp",
  };
  const std::vector<std::string> of_the_vault{".credentials.vault.json.tmp", ".credentials.vault.json.prev"};
  const std::vector<std::string> the_users{"user_preferences.json", "credentials.vault.json", "companion.json",
                                           "page-storage.json",
                                           ".kivo-prefs-" + std::to_string(::getpid()) + "-6.tmp"};
  for (const auto& group : {of_ended_writers, of_the_vault, the_users})
    for (const auto& name : group) make(name);

  // Another run of the same files may be writing the vault's fixed names.
  EXPECT_EQ(clear_save_leftovers(dir, false), of_ended_writers.size());
  EXPECT_EQ(left(of_ended_writers), std::vector<std::string>{});
  EXPECT_EQ(left(of_the_vault), of_the_vault);

  EXPECT_EQ(clear_save_leftovers(dir, true), of_the_vault.size());
  EXPECT_EQ(left(of_the_vault), std::vector<std::string>{});
  EXPECT_EQ(left(the_users), the_users);
}

TEST_F(SaveLeftovers, ThePreviousVaultStaysWhenItIsAllThatIsLeftAndOthersFoldersAreLeftAlone) {
  make(".credentials.vault.json.prev");
  EXPECT_EQ(clear_save_leftovers(dir, true), 0u);
  EXPECT_TRUE(fs::exists(dir / ".credentials.vault.json.prev"));

  // A folder others can change is not the user's: nothing in it is touched.
  const std::string dead = std::to_string(test::ended_process());
  make(".kivo-prefs-" + dead + "-1.tmp");
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  EXPECT_EQ(clear_save_leftovers(dir, true), 0u);
  EXPECT_TRUE(fs::exists(dir / (".kivo-prefs-" + dead + "-1.tmp")));
}

}  // namespace
}  // namespace kivo::lib
