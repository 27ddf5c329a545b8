// Write access for the user's private group is the user's alone; any other group's is not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "private_tmp.hpp"
#include "support/private_dir.hpp"
#include "support/private_group.hpp"

namespace kivo::support {
namespace {

TEST(PrivateGroup, OnlyTheUsersOwnNamedPrimaryGroupWithoutOtherMembers) {
  struct Case {
    const char* name;
    GroupFacts facts;
    bool private_group;
  } cases[] = {
      {"private group, no members", {"ana", 1000, 1000, "ana", {}}, true},
      {"private group listing the user", {"ana", 1000, 1000, "ana", {"ana"}}, true},
      {"another member", {"ana", 1000, 1000, "ana", {"ana", "ben"}}, false},
      {"not the primary group", {"ana", 1000, 1001, "ana", {}}, false},
      // A primary group of another name (users, staff) may be others' primary group too.
      {"primary group of another name", {"ana", 100, 100, "users", {}}, false},
      {"unknown user name", {"", 1000, 1000, "", {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_user_private_group(c.facts), c.private_group) << c.name;
}

TEST(PrivateGroup, FolderOpenToThePrivateGroupIsOnTheWayToOwnFolders) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  using kivo::test::SharedTmp;
  const std::string said = kivo::test::private_tmp_detail::in_child(kivo::test::private_tmp_detail::make_namespace, [] {
    const std::string home = SharedTmp::kHome;
    auto make = [](const std::string& path, gid_t group) {
      return ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), SharedTmp::kUser, group) == 0 &&
             ::chmod(path.c_str(), 0770) == 0;
    };
    if (!make(home + "/own-group", SharedTmp::kUser) || !make(home + "/shared-group", SharedTmp::kSharedGroup))
      return std::string("setup failed");
    if (!kivo::test::private_tmp_detail::become(SharedTmp::kUser)) return std::string("cannot become the test user");
    std::string report;
    const FolderCheck own = check_own_folder(home + "/own-group/below");
    if (own.verdict != FolderCheck::Verdict::Missing) report += "own group refused: " + own.problem + "\n";
    std::string problem;
    if (!is_own_unchangeable_folder(home + "/own-group", &problem)) report += "own group folder refused: " + problem + "\n";
    const FolderCheck shared = check_own_folder(home + "/shared-group/below");
    if (shared.verdict != FolderCheck::Verdict::Foreign) report += "shared group accepted\n";
    if (is_own_unchangeable_folder(home + "/shared-group", nullptr)) report += "shared group folder accepted\n";
    return report;
  });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::support
