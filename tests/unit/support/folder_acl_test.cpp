// Write access that only a folder's access list grants (a named user or group) counts as others'.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

#include "acl_bytes.hpp"
#include "folder_verdict.hpp"
#include "private_tmp.hpp"
#include "support/folder_acl.hpp"
#include "support/private_dir.hpp"

namespace kivo::support {
namespace {

using test::SharedTmp;
using test::acl_bytes;
constexpr std::uint32_t kNoId = test::kNoAclId;

// rwx for the owner, r-x for the owning group and others, plus `named` and the mask (in the order
// the kernel wants: users before groups).
std::string acl_with(AclEntry named, std::uint16_t mask) {
  const AclEntry owner{AclEntry::UserObj, 7, kNoId}, group{AclEntry::GroupObj, 5, kNoId};
  const AclEntry limit{AclEntry::Mask, mask, kNoId}, others{AclEntry::Other, 5, kNoId};
  if (named.tag == AclEntry::User) return acl_bytes({owner, named, group, limit, others});
  return acl_bytes({owner, group, named, limit, others});
}

TEST(FolderAcl, ParsesTheAttributeAndRefusesWhatIsNotOne) {
  const auto parsed = parse_access_acl(acl_with({AclEntry::User, 6, 1001}, 7));
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 5u);
  EXPECT_EQ((*parsed)[1].tag, +AclEntry::User);
  EXPECT_EQ((*parsed)[1].perm, 6);
  EXPECT_EQ((*parsed)[1].id, 1001u);

  std::string wrong_version = acl_with({AclEntry::User, 6, 1001}, 7);
  wrong_version[0] = 1;
  const std::string good = acl_with({AclEntry::User, 6, 1001}, 7);
  for (const std::string& bad : {std::string(), std::string("\x02\x00\x00", 3), wrong_version, good.substr(0, good.size() - 3),
                                 acl_bytes({{0x40, 7, 0}})})
    EXPECT_FALSE(parse_access_acl(bad).has_value()) << bad.size() << " bytes";
}

TEST(FolderAcl, WriteForAnyoneButTheUserAndRootIsOthers) {
  constexpr uid_t me = 1000;
  auto private_group = [](gid_t gid) { return gid == 1000; };
  struct Case {
    const char* name;
    AclEntry named;
    std::uint16_t mask;
    bool others;
  } cases[] = {
      {"another user may write", {AclEntry::User, 7, 1001}, 7, true},
      {"another user's write masked off", {AclEntry::User, 7, 1001}, 5, false},
      {"another user may only read", {AclEntry::User, 5, 1001}, 7, false},
      {"the user named", {AclEntry::User, 7, me}, 7, false},
      {"root named", {AclEntry::User, 7, 0}, 7, false},
      {"a shared group may write", {AclEntry::Group, 7, 100}, 7, true},
      {"the user's private group may write", {AclEntry::Group, 7, 1000}, 7, false},
  };
  for (const Case& c : cases) {
    const auto entries = parse_access_acl(acl_with(c.named, c.mask));
    ASSERT_TRUE(entries.has_value()) << c.name;
    EXPECT_EQ(acl_lets_others_write(*entries, me, private_group), c.others) << c.name;
  }
  // Named entries without a mask are limited by nothing.
  EXPECT_TRUE(acl_lets_others_write({{AclEntry::UserObj, 7, kNoId}, {AclEntry::User, 2, 1001}}, me, private_group));
}

// ~/.config with an access list: the mode's group bits show the mask, the group is the user's
// private one, and only the list tells that another user may rename and replace what is inside.
TEST(FolderAcl, AWayThroughAFolderAnotherUserMayWriteByItsListIsRefused) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using test::private_tmp_detail::become;
  const std::string said = test::private_tmp_detail::in_child(test::private_tmp_detail::make_namespace, [] {
    const std::string home = SharedTmp::kHome;
    struct Case {
      const char* name;
      AclEntry named;
      std::uint16_t mask;
      bool refused;
    } cases[] = {
        {"other-user", {AclEntry::User, 7, SharedTmp::kOther}, 7, true},
        {"shared-group", {AclEntry::Group, 7, SharedTmp::kSharedGroup}, 7, true},
        {"masked-other-user", {AclEntry::User, 7, SharedTmp::kOther}, 5, false},
        {"private-group", {AclEntry::Group, 7, SharedTmp::kUser}, 7, false},
    };
    for (const Case& c : cases) {
      const std::string config = home + "/" + c.name;
      const std::string bytes = acl_with(c.named, c.mask);
      if (::mkdir(config.c_str(), 0755) != 0 || ::chown(config.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 ||
          ::setxattr(config.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) != 0)
        return std::string("cannot write the access list of ") + c.name + ": " + std::strerror(errno);
    }
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    std::string report;
    for (const Case& c : cases) {
      const std::string config = home + "/" + c.name;
      const FolderCheck below = check_own_folder(config + "/com.kivotovli.kivo");
      const bool refused = below.verdict == FolderCheck::Verdict::Foreign;
      if (refused != c.refused) report += std::string(c.name) + (refused ? " refused: " + below.problem : " accepted") + "\n";
      if (refused && below.problem.find(config + " can be changed by other users (its access list") == std::string::npos)
        report += std::string(c.name) + " problem: " + below.problem + "\n";
      // The folder itself: used as it is only while the list keeps others out.
      if (is_own_unchangeable_folder(config, nullptr) == c.refused) report += std::string(c.name) + " itself misjudged\n";
    }
    return report;
  });
  EXPECT_EQ(said, "");
}

// With a list the mode's group bits show its mask: the owning group is judged by its own entry. And
// a named group counts as the user's while no other account is in it, listed or by its primary group.
TEST(FolderAcl, TheOwningGroupByItsOwnEntryAndNamedGroupsByWhoIsInThem) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    if (!more_accounts()) return std::string("no databases");
    const std::string home = SharedTmp::kHome;
    const AclEntry owner{AclEntry::UserObj, 7, kNoId}, others{AclEntry::Other, 5, kNoId};
    const AclEntry me{AclEntry::User, 7, SharedTmp::kUser};
    auto group = [](std::uint16_t perm) { return AclEntry{AclEntry::GroupObj, perm, kNoId}; };
    auto mask = [](std::uint16_t perm) { return AclEntry{AclEntry::Mask, perm, kNoId}; };
    auto named = [](gid_t gid) { return AclEntry{AclEntry::Group, 7, gid}; };
    struct Case {
      const char* name;
      gid_t owning_group;
      std::string acl;
      bool own;
    } cases[] = {
        // carol:users 0775 shown, user:carol:rwx, group::r-x, mask::rwx
        {"shared-group-reads-mask-lets-the-user-write", SharedTmp::kSharedGroup,
         acl_bytes({owner, me, group(5), mask(7), others}), true},
        {"shared-group-writes", SharedTmp::kSharedGroup, acl_bytes({owner, me, group(7), mask(7), others}), false},
        {"shared-group-write-masked", SharedTmp::kSharedGroup, acl_bytes({owner, me, group(7), mask(5), others}), true},
        {"named-group-of-the-users-alone", SharedTmp::kUser,
         acl_bytes({owner, group(5), named(SharedTmp::kAloneGroup), mask(7), others}), true},
        {"named-group-another-accounts-primary", SharedTmp::kAloneGroup,
         acl_bytes({owner, group(5), named(SharedTmp::kPrimaryOfAnother), mask(7), others}), false},
    };
    // An open home: nothing here is hidden from the other accounts by the way to it.
    if (::chmod(home.c_str(), 0755) != 0) return std::string("setup failed");
    for (const Case& c : cases) {
      const std::string folder = home + "/" + c.name;
      if (::mkdir(folder.c_str(), 0755) != 0 || ::chown(folder.c_str(), SharedTmp::kUser, c.owning_group) != 0 ||
          ::setxattr(folder.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0) != 0)
        return std::string("cannot write the access list of ") + c.name + ": " + std::strerror(errno);
    }
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    std::string report;
    for (const Case& c : cases) report += test_verdict::misjudged(c.name, home + "/" + c.name, c.own);
    return report;
  });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::support
