// Write access for a group only the user is in is the user's alone; any other group's is not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "folder_verdict.hpp"
#include "private_tmp.hpp"
#include "support/private_dir.hpp"
#include "support/private_group.hpp"

namespace kivo::support {
namespace {

TEST(PrivateGroup, AGroupIsTheUsersAloneWhenNoOtherAccountIsInIt) {
  struct Case {
    const char* name;
    GroupFacts facts;
    bool private_group;
  } cases[] = {
      {"private group, no members", {"ana", 1000, 1000, {}, {"ana"}}, true},
      {"private group listing the user", {"ana", 1000, 1000, {"ana"}, {"ana"}}, true},
      {"another member", {"ana", 1000, 1000, {"ana", "ben"}, {"ana"}}, false},
      // Another account's primary group, though nobody else is listed.
      {"another account's primary group", {"ana", 1000, 1000, {}, {"ana", "ben"}}, false},
      {"a group the user is not in", {"ana", 1000, 1001, {}, {}}, false},
      {"a secondary group of the user's alone", {"ana", 1000, 1001, {"ana"}, {}}, true},
      {"a secondary group shared", {"ana", 1000, 1001, {"ana"}, {"ben"}}, false},
      // A primary group of another name (users, staff) is often others' primary group too.
      {"primary group of another name, shared", {"ana", 100, 100, {}, {"ana", "ben"}}, false},
      {"unknown user name", {"", 1000, 1000, {}, {}}, false},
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

// Who is in a group is told by both databases: the group file's list, and every account's primary
// group in the password file.
TEST(PrivateGroup, AFolderOfAGroupCountsAsTheUsersWhileNoOtherAccountIsInIt) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  using kivo::test::SharedTmp;
  using namespace kivo::test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    if (!more_accounts()) return std::string("no databases");
    const std::string home = SharedTmp::kHome;
    struct Case {
      const char* name;
      gid_t group;
      bool own;
    } cases[] = {
        {"named-as-the-user-but-another-accounts-primary", SharedTmp::kUser, false},
        {"secondary-group-of-the-users-alone", SharedTmp::kAloneGroup, true},
        {"secondary-group-another-accounts-primary", SharedTmp::kPrimaryOfAnother, false},
    };
    // An open home: nothing here is hidden from the other accounts by the way to it.
    if (::chmod(home.c_str(), 0755) != 0) return std::string("setup failed");
    for (const Case& c : cases) {
      const std::string folder = home + "/" + c.name;
      if (::mkdir(folder.c_str(), 0700) != 0 || ::chown(folder.c_str(), SharedTmp::kUser, c.group) != 0 ||
          ::chmod(folder.c_str(), 0770) != 0)
        return std::string("setup failed");
    }
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    std::string report;
    for (const Case& c : cases) {
      const std::string folder = home + "/" + c.name;
      report += test_verdict::misjudged(c.name, folder, c.own);
      const FolderCheck below = check_own_folder(folder + "/below");
      if (!c.own && below.problem != "refusing " + folder + "/below: " + folder + " can be changed by other users")
        report += std::string(c.name) + " problem: " + below.problem + "\n";
    }
    return report;
  });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::support
