/*
 * Checks how a release comment is parsed into a version and a rollback list, and how that version
 * is then judged. The first test walks a table of comments through parse_release_comment. The
 * second feeds versions to check_signed_release and check_bundle_marker and tells refusals apart
 * by error code.
 */
#include <gtest/gtest.h>

#include "updater/release_identity.hpp"

namespace kivo::app_updater {
namespace {

TEST(ReleaseIdentity, TrustedCommentNamesTheRelease) {
  struct Case {
    const char* comment;
    std::optional<std::string> version;
    std::vector<std::string> rollback_from;
  } cases[] = {
      {"KivoTovli 2.1.8 linux-x86_64", "2.1.8", {}},
      {"KivoTovli\tv2.2.0-rc.1", "v2.2.0-rc.1", {}},
      {"KivoTovli 2.1.6 linux-x86_64 rollback-from 2.1.7,2.1.8", "2.1.6", {"2.1.7", "2.1.8"}},
      {"KivoTovli 2.1.6 rollback-from", "2.1.6", {}},
      {"timestamp:1700000000\tfile:KivoTovli-2.1.8-linux-x86_64.tar.gz\thashed", std::nullopt, {}},
      {"kivotovli 2.1.8", std::nullopt, {}},
      {"KivoTovli linux-x86_64 2.1.8", std::nullopt, {}},
      {"", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto release = parse_release_comment(c.comment);
    // Presence is asserted first, so past the next line both optionals hold a value and can be
    // dereferenced.
    ASSERT_EQ(release.has_value(), c.version.has_value()) << c.comment;
    if (!release) continue;
    EXPECT_EQ(release->version, *c.version) << c.comment;
    EXPECT_EQ(release->rollback_from, c.rollback_from) << c.comment;
  }
}

TEST(ReleaseIdentity, VersionsCompareAsReleasesNotAsText) {
  // "v2.2.0+build.7" is 2.2.0; a pre-release is older than its release.
  EXPECT_TRUE(check_signed_release("KivoTovli v2.2.0+build.7", {"2.2.0", false, "2.1.7"}));
  // The comment matches the wanted version exactly, which leaves only the ordering to refuse it:
  // 2.1.7-rc.1 ranks below 2.1.7.
  EXPECT_EQ(check_signed_release("KivoTovli 2.1.7-rc.1", {"2.1.7-rc.1", false, "2.1.7"}).error().code,
            "RELEASE_DOWNGRADE_REFUSED");
  EXPECT_EQ(check_signed_release("KivoTovli 2.2.0-rc.1", {"2.2.0", false, "2.1.7"}).error().code,
            "RELEASE_VERSION_MISMATCH");
  EXPECT_TRUE(check_bundle_marker("2.2.0", "linux-x86_64", "v2.2.0", "linux-x86_64"));
  // An absent version counts as a mismatch even though the platforms agree.
  EXPECT_EQ(check_bundle_marker(std::nullopt, "linux-x86_64", "2.2.0", "linux-x86_64").error().code,
            "RELEASE_VERSION_MISMATCH");
}

}  // namespace
}  // namespace kivo::app_updater
