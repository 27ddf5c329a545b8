// Two local users share /tmp. A verified release is staged only in a folder of the user's own: never
// in a cache folder another user made first, open to all, where that user could swap the archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "minisign_fixture.hpp"
#include "platform/windows.hpp"
#include "private_tmp.hpp"
#include "update_fixtures.hpp"
#include "updater/archive_download.hpp"

namespace kivo::app_updater {
namespace {

namespace fs = std::filesystem;
using test::SharedTmp;

constexpr const char* kIdentifier = "com.kivotovli.kivo";

TEST(ForeignStaging, AReleaseIsStagedOnlyInTheUsersOwnCache) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  std::mt19937_64 rng(11);
  test::MinisignSigner signer(rng);
  // The release is properly signed for 2.2.0, so the folder is the only thing that differs between
  // the two staging attempts below.
  const std::string archive = test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.2.0").gz_bytes();
  const std::string signature =
      signer.signature_text(minisign_verify::as_bytes(archive), true, "KivoTovli 2.2.0 linux-x86_64");
  const fs::path planted = fs::path("/tmp/.cache") / kIdentifier;

  // The first callback prepares the folder as the other user and returns whether that worked; the
  // second stages as this user and returns its complaints as text. They are gathered, not
  // asserted, so one comparison with the empty string shows all of them.
  const std::string report = test::with_shared_tmp(
      [&] {
        std::error_code ec;
        // Creates /tmp/.cache as well, so the topmost folder of the path is the other user's too.
        fs::create_directories(planted / "kivo_updater_staging", ec);
        return !ec;
      },
      [&] {
        std::string said;
        auto stage = [&](const fs::path& cache) {
          return verify_and_stage_bytes(archive, signature, signer.public_key_text(), {"2.2.0", false, "2.1.7"},
                                        cache / "kivo_updater_staging", 1, nullptr);
        };
        ::testing::internal::CaptureStderr();
        auto refused = stage(planted);
        (void)::testing::internal::GetCapturedStderr();
        // The expected refusal adds nothing to the report. It must name /tmp/.cache, two levels
        // above the staging folder, so checking the last folder alone would not do.
        if (refused) {
          said += "staged in the other user's folder: " + refused->string() + "; ";
        } else if (refused.error().code != "STAGING_IO_ERROR" ||
                   refused.error().message.find("/tmp/.cache belongs to another user (uid " +
                                               std::to_string(SharedTmp::kOther) + ")") == std::string::npos) {
          said += "refusal: " + refused.error().code + " " + refused.error().message + "; ";
        }
        // Refusing is not enough: the archive must not have been written before the refusal.
        if (!fs::is_empty(planted / "kivo_updater_staging")) said += "a file landed in the other user's folder; ";

        const fs::path own = platform::user_cache_dir(kIdentifier);
        if (own != fs::path(SharedTmp::kHome) / ".cache" / kIdentifier) said += "cache folder " + own.string() + "; ";
        auto staged = stage(own);
        // Masking with 0777 leaves the permission bits, which must be exactly 0600 for the archive
        // and 0700 for its folder.
        struct stat file {}, folder {};
        if (!staged) {
          said += "not staged at home: " + staged.error().message + "; ";
        } else if (::stat(staged->c_str(), &file) != 0 || (file.st_mode & 0777) != 0600 ||
                   ::stat(staged->parent_path().c_str(), &folder) != 0 || (folder.st_mode & 0777) != 0700) {
          said += "the staged archive or its folder is open to others; ";
        }
        return said;
      });
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace kivo::app_updater
