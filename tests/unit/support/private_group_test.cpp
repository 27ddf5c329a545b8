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

// A folder of the test user's that its group `group` may change (0770).
bool make_group_folder(const std::string& folder, gid_t group) {
  return ::mkdir(folder.c_str(), 0700) == 0 && ::chown(folder.c_str(), kivo::test::SharedTmp::kUser, group) == 0 &&
         ::chmod(folder.c_str(), 0770) == 0;
}

TEST(PrivateGroup, AGroupIsTheUsersAloneWhenNoOtherAccountIsInIt) {
  struct Case {
    const char* name;
    GroupFacts facts;
    bool private_group;
  } cases[] = {
      // ana is uid 1000, ben 1001; "ana-alias" is a second password entry for uid 1000.
      {"private group, no members", {1000, 1000, 1000, {}, {1000}}, true},
      {"private group listing the user", {1000, 1000, 1000, {1000}, {1000}}, true},
      {"another member", {1000, 1000, 1000, {1000, 1001}, {1000}}, false},
      // Another account's primary group, though nobody else is listed.
      {"another account's primary group", {1000, 1000, 1000, {}, {1000, 1001}}, false},
      {"a group the user is not in", {1000, 1000, 1001, {}, {}}, false},
      {"a secondary group of the user's alone", {1000, 1000, 1001, {1000}, {}}, true},
      {"a secondary group shared", {1000, 1000, 1001, {1000}, {1001}}, false},
      // A primary group of another name (users, staff) is often others' primary group too.
      {"primary group of another name, shared", {1000, 100, 100, {}, {1000, 1001}}, false},
      {"a listed name no account has", {1000, 1000, 1000, {std::nullopt}, {1000}}, false},
      // The user's alias in the list or as a primary member is the user.
      {"the user's alias listed", {1000, 1000, 1001, {1000, 1000}, {}}, true},
      {"the user's alias by its primary group", {1000, 1000, 1000, {}, {1000, 1000}}, true},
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
    for (const Case& c : cases)
      if (!make_group_folder(home + "/" + c.name, c.group)) return std::string("setup failed");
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

// Two password entries for one uid (a login and its alias) are one account: the alias as a primary
// member or in the list does not make the user's group shared.
TEST(PrivateGroup, AnAliasOfTheUsersUidIsTheUser) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  using kivo::test::SharedTmp;
  using namespace kivo::test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    const std::string user = std::to_string(SharedTmp::kUser);
    const std::string passwd = test_passwd() + "kivo-test-alias:x:" + user + ":" + user + "::" + SharedTmp::kHome + ":/bin/sh\n";
    const std::string groups = test_groups() + "kivo-test-x:x:" + std::to_string(SharedTmp::kAloneGroup) + ":kivo-test-alias\n";
    if (!bind_text_over("/etc/passwd", passwd) || !bind_text_over("/etc/group", groups)) return std::string("no databases");
    const std::string home = SharedTmp::kHome;
    struct Case {
      const char* name;
      gid_t group;
    } cases[] = {{"primary-group-of-the-user-and-its-alias", SharedTmp::kUser},
                 {"secondary-group-listing-the-alias", SharedTmp::kAloneGroup}};
    if (::chmod(home.c_str(), 0755) != 0) return std::string("setup failed");
    for (const Case& c : cases)
      if (!make_group_folder(home + "/" + c.name, c.group)) return std::string("setup failed");
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    std::string report;
    for (const Case& c : cases) report += test_verdict::misjudged(c.name, home + "/" + c.name, true);
    return report;
  });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::support
