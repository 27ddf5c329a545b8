// A folder holds the user's files only when nobody else can change it or anything on the way to it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "acl_bytes.hpp"
#include "private_tmp.hpp"
#include "support/private_dir.hpp"

namespace fs = std::filesystem;

namespace kivo::support {
namespace {

// Serves as both user and group id. The expected messages below spell out 65534, so they must
// change along with it.
constexpr uid_t kOther = 65534;

// Gives each test a fresh folder of its own under /tmp. The checks walk the whole path, so /tmp
// itself is judged as well, and the cases expecting Own rely on it being acceptable.
class PrivateDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/kivo-private-dir-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Only the last folder gets the mode, and chmod sets it whatever the umask. Parents made earlier
  // keep theirs: after folder("c", 01777), folder("c/own") leaves c at 01777.
  fs::path folder(const std::string& relative, mode_t mode = 0700) {
    const fs::path p = root_ / relative;
    fs::create_directories(p);
    ::chmod(p.c_str(), mode);
    return p;
  }
  // Includes the sticky and set-id bits. A failed stat gives 0, which no expectation here accepts.
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  fs::path root_;
};

TEST_F(PrivateDir, VerdictsOnTheWayToTheFolder) {
  using V = FolderCheck::Verdict;
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string name;
    // Called only when the case runs, so cases that need root create nothing without it. Each case
    // works under a letter of its own, so no mode or owner leaks into another.
    std::function<fs::path()> make;
    V verdict;
    std::string problem_part;  // found in the problem when Foreign
    // Set where the case gives something to another user or group, which an ordinary user may not
    // do.
    bool needs_root = false;
  } cases[] = {
      {"own folder", [&] { return folder("a/own"); }, V::Own, ""},
      {"missing below an own folder", [&] { return folder("b") / "not" / "yet"; }, V::Missing, ""},
      {"inside a sticky folder open to all", [&] { folder("c", 01777); return folder("c/own"); }, V::Own, ""},
      {"link to an own folder", [&] { fs::create_directory_symlink(folder("d/real"), root_ / "d/link"); return root_ / "d/link"; },
       V::Own, ""},
      {"relative path", [] { return fs::path("relative/dir"); }, V::Foreign, "not an absolute path"},
      {"a file where a folder goes",
       [&] { std::ofstream(folder("e") / "file") << "x"; return root_ / "e" / "file"; }, V::Foreign, "is not a folder"},
      {"parent others can write", [&] { folder("f", 0777); return folder("f/own"); }, V::Foreign,
       "/f can be changed by other users"},
      {"parent a shared group can write",
       [&] { const fs::path p = folder("g", 0770); (void)::chown(p.c_str(), ::geteuid(), kOther); return folder("g/own"); },
       V::Foreign, "/g can be changed by other users", true},
      {"missing below a parent others can write", [&] { return folder("h", 0777) / "later"; }, V::Foreign,
       "/h can be changed by other users"},
      {"folder of another user",
       [&] { const fs::path p = folder("i/theirs", 0777); (void)::chown(p.c_str(), kOther, kOther); return p; },
       V::Foreign, "/i/theirs belongs to another user (uid 65534)", true},
      {"own folder inside another user's",
       [&] { const fs::path p = folder("j/theirs/own"); (void)::chown((root_ / "j/theirs").c_str(), kOther, kOther); return p; },
       V::Foreign, "/j/theirs belongs to another user (uid 65534)", true},
      {"another user's link to an own folder",
       [&] {
         // lchown changes the link itself; chown would follow it and give away the real folder,
         // turning this into the case of a folder of another user.
         fs::create_directory_symlink(folder("k/real"), root_ / "k/link");
         (void)::lchown((root_ / "k/link").c_str(), kOther, kOther);
         return root_ / "k/link";
       },
       V::Foreign, "/k/link belongs to another user (uid 65534)", true},
      {"own link to another user's folder",
       [&] {
         // Here the folder is given away and the link stays the user's, so the refusal has to come
         // from following the link and judging its target.
         const fs::path p = folder("l/theirs");
         (void)::chown(p.c_str(), kOther, kOther);
         fs::create_directory_symlink(p, root_ / "l/link");
         return root_ / "l/link";
       },
       V::Foreign, "/l/theirs belongs to another user (uid 65534)", true},
  };
  for (auto& c : cases) {
    if (c.needs_root && !root) continue;
    const FolderCheck check = check_own_folder(c.make());
    EXPECT_EQ(check.verdict, c.verdict) << c.name << ": " << check.problem;
    // Only a part is compared because the full path contains the random name of the test folder.
    if (c.verdict == V::Foreign) EXPECT_NE(check.problem.find(c.problem_part), std::string::npos) << c.name << ": " << check.problem;
  }
}

// Covers three outcomes: a missing folder is created as 0700, an own folder that is too open is
// narrowed from 0755 to 0700, and a folder below one that others can change is refused.
TEST_F(PrivateDir, PrepareMakesOrTightensOwnFoldersAndRefusesOthers) {
  const fs::path fresh = root_ / "x" / "fresh";
  ASSERT_TRUE(prepare_private_directory(fresh).ok());
  EXPECT_EQ(mode_of(fresh), 0700u);

  const fs::path open = folder("y/open", 0755);
  ASSERT_TRUE(prepare_private_directory(open).ok());
  EXPECT_EQ(mode_of(open), 0700u);

  // Nothing is made below a folder others can change, and what is there stays as it was.
  const fs::path shared = folder("z", 0777);
  ::testing::internal::CaptureStderr();
  // Both entry points are tried on the same path, since one reports the refusal as text and the
  // other as an error code.
  auto refused = prepare_private_directory(shared / "mine");
  const std::error_code code = make_private_directory(shared / "mine");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "refusing " + (shared / "mine").string() + ": " + shared.string() +
                                 " can be changed by other users");
  EXPECT_EQ(code, folder_not_own_error());
  EXPECT_FALSE(fs::exists(shared / "mine"));
  EXPECT_EQ(mode_of(shared), 0777u);
  // The log must carry the same reason as the returned error; what follows the semicolon is left
  // open.
  EXPECT_NE(log.find("kivo-tovli: " + refused.error() + "; "), std::string::npos) << log;
}

// Below a home only the user may enter, nobody else can reach a folder, let alone change it: its mode
// does not matter. A home another user may enter keeps the whole walk.
TEST(ClosedHome, FoldersNoOtherUserCanReachAreNotJudgedByTheirMode) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  using test::SharedTmp;
  // Each case is a home with a .config folder inside, set up as root and then judged as the user.
  // Problems are gathered as text, and an empty result means that all cases held.
  const std::string said = in_child(make_namespace, [] {
    // user:<other>:--x on a 0700 home: the list lets the other user through.
    const std::string search_for_other = test::acl_bytes({{AclEntry::UserObj, 7, test::kNoAclId},
                                                          {AclEntry::User, 1, SharedTmp::kOther},
                                                          {AclEntry::GroupObj, 0, test::kNoAclId},
                                                          {AclEntry::Mask, 1, test::kNoAclId},
                                                          {AclEntry::Other, 0, test::kNoAclId}});
    struct Case {
      // Also the name of the home under /tmp/homes, so it must be unique or mkdir fails.
      const char* name;
      mode_t home_mode;
      // Decides what the group search bit means: 0710 with the user's own group still counts as
      // closed, while 0710 with the shared group does not.
      gid_t home_group;
      mode_t config_mode;
      gid_t config_group;
      bool own;
      bool home_lets_other_search = false;
      // Another owner must be refused even inside a closed home, since being out of reach excuses
      // only the mode, not the owner.
      uid_t config_owner = SharedTmp::kUser;
    } cases[] = {
        {"closed-home-group-config", 0700, SharedTmp::kUser, 0775, SharedTmp::kSharedGroup, true},
        {"closed-home-open-config", 0700, SharedTmp::kUser, 0777, SharedTmp::kUser, true},
        {"private-group-may-search", 0710, SharedTmp::kUser, 0777, SharedTmp::kUser, true},
        {"shared-group-may-search", 0710, SharedTmp::kSharedGroup, 0777, SharedTmp::kUser, false},
        {"others-may-search", 0701, SharedTmp::kUser, 0777, SharedTmp::kUser, false},
        {"list-lets-the-other-search", 0700, SharedTmp::kUser, 0777, SharedTmp::kUser, false, true},
        // Still another user's, wherever it is.
        {"closed-home-others-config", 0700, SharedTmp::kUser, 0755, SharedTmp::kOther, false, false, SharedTmp::kOther},
    };
    if (::mkdir("/tmp/homes", 0755) != 0) return std::string("setup failed");
    for (const Case& c : cases) {
      const std::string home = std::string("/tmp/homes/") + c.name, config = home + "/.config";
      if (::mkdir(home.c_str(), 0700) != 0 || ::chown(home.c_str(), SharedTmp::kUser, c.home_group) != 0 ||
          ::chmod(home.c_str(), c.home_mode) != 0 || ::mkdir(config.c_str(), 0700) != 0 ||
          ::chown(config.c_str(), c.config_owner, c.config_group) != 0 || ::chmod(config.c_str(), c.config_mode) != 0)
        return std::string("setup failed for ") + c.name;
      // Comes after the chmod, which would otherwise rewrite the mask of the list. With a list,
      // the group bits of the mode show that mask, so this home reads as 0710 with the user's own
      // group, just like the accepted private-group case; only the list itself tells them apart.
      if (c.home_lets_other_search &&
          ::setxattr(home.c_str(), "system.posix_acl_access", search_for_other.data(), search_for_other.size(), 0) != 0)
        return std::string("cannot write the access list: ") + std::strerror(errno);
    }
    // A link from a closed home to an open folder others can reach.
    if (::mkdir("/tmp/homes/link-out", 0700) != 0 || ::chown("/tmp/homes/link-out", SharedTmp::kUser, SharedTmp::kUser) != 0 ||
        ::mkdir("/tmp/open", 0777) != 0 || ::chown("/tmp/open", SharedTmp::kUser, SharedTmp::kUser) != 0 ||
        ::chmod("/tmp/open", 0777) != 0 || ::symlink("/tmp/open", "/tmp/homes/link-out/.config") != 0 ||
        ::lchown("/tmp/homes/link-out/.config", SharedTmp::kUser, SharedTmp::kUser) != 0)
      return std::string("setup failed for the link");
    // All the setup needs root and has to be finished before this point; the checks then run with
    // the user's id, against which ownership is judged.
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    std::string report;
    // Points HOME at the case's home and judges an application folder that does not exist yet.
    // Where acceptance is expected, it also creates the folder and checks the result.
    auto judge = [&](const std::string& name, bool expected_own) {
      const std::string home = "/tmp/homes/" + name, config = home + "/.config", app = config + "/com.kivotovli.kivo";
      ::setenv("HOME", home.c_str(), 1);
      const FolderCheck check = check_own_folder(app);
      // Missing is the accepting answer here: the folder itself is not there, but nothing on the
      // way to it was objected to. A refusal would be Foreign.
      const bool own = check.verdict == FolderCheck::Verdict::Missing;
      if (own != expected_own) report += name + (own ? " accepted" : " refused: " + check.problem) + "\n";
      if (!expected_own) return;
      ::testing::internal::CaptureStderr();
      const bool made = prepare_private_directory(app).ok();
      const std::string log = ::testing::internal::GetCapturedStderr();
      struct stat st {};
      // The new folder must be 0700 even where .config above it is 0777.
      if (!made || ::stat(app.c_str(), &st) != 0 || (st.st_mode & 0777) != 0700) report += name + " not made: " + log + "\n";
      // The finished folder must also pass the separate check, which has to allow for the closed
      // home too, as .config is open to a group or to all in these cases.
      if (!is_own_unchangeable_folder(app, nullptr)) report += name + ": the folder itself is taken for changeable\n";
    };
    for (const Case& c : cases) judge(c.name, c.own);
    // The home is closed, but its .config link leads to /tmp/open, which others can reach and
    // write without passing through the home, so the closed home protects nothing.
    judge("link-out", false);
    return report;
  });
  // Any line in the text names the failing case, so one run shows every case that went wrong,
  // unless the setup stopped early.
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::support
