// Inside a user namespace that maps only the user, the system's folders show an unknown owner:
// they are trusted above the home (and above the runtime folder), nowhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "private_tmp.hpp"
#include "support/own_file.hpp"
#include "support/private_dir.hpp"
#include "support/user_namespace.hpp"

namespace kivo::support {
namespace {

using test::SharedTmp;

TEST(UserNamespace, WhichUidsAMapMaps) {
  struct Case {
    const char* name;
    const char* map;
    uid_t uid;
    bool mapped;
  } cases[] = {
      {"initial namespace", "         0          0 4294967295\n", 65534, true},
      {"only the user", "      1000       1000          1\n", 65534, false},
      {"only the user, the user", "      1000       1000          1\n", 1000, true},
      {"a range, its end", "0 100000 65536\n", 65535, true},
      {"a range, past its end", "0 100000 65536\n", 65536, false},
      {"two lines", "0 1000 1\n1 100000 65536\n", 65534, true},
      {"not a map", "zero zero all\n", 0, false},
      {"nothing", "", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(uid_map_maps(c.map, c.uid), c.mapped) << c.name;

  // Only a map of every uid makes the overflow uid an account like any other.
  struct Whole {
    const char* name;
    const char* map;
    bool all;
  } wholes[] = {
      {"initial namespace", "         0          0 4294967295\n", true},
      {"every uid in two lines", "0 0 1000\n1000 1000 4294966295\n", true},
      {"all but one", "0 0 4294967294\n", false},
      {"the user to the overflow uid", "     65534       1000          1\n", false},
      {"a subordinate range", "0 100000 65536\n", false},
      {"nothing", "", false},
  };
  for (const Whole& w : wholes) EXPECT_EQ(uid_map_maps_all(w.map), w.all) << w.name;
}

using test::private_tmp_detail::make_folder;

TEST(UserNamespace, OnlyTheWayAboveTheHomeOrTheRuntimeFolderMayShowTheUnknownOwner) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    const std::string home = SharedTmp::kHome;
    if (!make_folder("/tmp/run", 0, 0755) || !make_folder("/tmp/run/user", 0, 0755) ||
        !make_folder("/tmp/run/user/own", SharedTmp::kUser, 0700) ||
        !make_folder("/tmp/run/user/open", SharedTmp::kUser, 0755) ||
        !make_folder("/tmp/elsewhere", SharedTmp::kUser, 0700) || !make_folder(home + "/theirs", SharedTmp::kOther, 0755))
      return std::string("setup failed");
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    if (!map_only_self()) return std::string("cannot enter a user namespace");
    ::unsetenv("HOME");
    std::string report;
    struct stat root_st {};
    if (::stat("/", &root_st) != 0 || root_st.st_uid == 0) report += "root's folders are not hidden here\n";

    // Below the home: made, kept and found again.
    const std::string config = home + "/.config/com.kivotovli.kivo";
    if (auto made = prepare_private_directory(config); !made.ok()) report += "config refused: " + made.error() + "\n";
    if (check_own_folder(config).verdict != FolderCheck::Verdict::Own) report += "config not own\n";
    // The same through HOME, written with a trailing slash.
    ::setenv("HOME", (home + "/").c_str(), 1);
    if (check_own_folder(config).verdict != FolderCheck::Verdict::Own) report += "config not own through HOME\n";
    ::unsetenv("HOME");

    // Below the home, an unknown owner is another user's as much as root's.
    const FolderCheck theirs = check_own_folder(home + "/theirs/x");
    if (theirs.problem.find(home + "/theirs belongs to an owner unknown in this user namespace (uid 65534)") == std::string::npos)
      report += "another user's folder below the home: " + theirs.problem + "\n";
    // Elsewhere the whole way is checked, and / proves nothing.
    const FolderCheck elsewhere = check_own_folder("/tmp/elsewhere");
    if (elsewhere.problem != "refusing /tmp/elsewhere: / belongs to an owner unknown in this user namespace (uid 65534)")
      report += "outside the home: " + elsewhere.problem + "\n";

    // The runtime folder: the user's alone.
    std::string problem;
    if (!is_own_runtime_folder("/tmp/run/user/own", &problem)) report += "runtime folder refused: " + problem + "\n";
    if (is_own_runtime_folder("/tmp/run/user/open", &problem)) report += "runtime folder open to others accepted\n";
    else if (problem != "refusing /tmp/run/user/open: others have access to it") report += "open runtime: " + problem + "\n";
    if (is_own_unchangeable_folder("/tmp/run/user/own", nullptr)) report += "a folder outside the home accepted\n";
    return report;
  });
  EXPECT_EQ(said, "");
}

// A home that is itself root's link to where the homes really are (/home/alice ->
// /srv/data/users/alice): the link is part of the way above the home; the folder it leads to must
// be the user's.
TEST(UserNamespace, AHomeThatIsTheSystemsLinkLeadsToTheUsersOwnHome) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    if (!make_folder("/tmp/srv", 0, 0755) || !make_folder("/tmp/srv/alice", SharedTmp::kUser, 0755) ||
        !make_folder("/tmp/srv/theirs", SharedTmp::kOther, 0755) || !make_folder("/tmp/homes", 0, 0755) ||
        ::symlink("/tmp/srv/alice", "/tmp/homes/alice") != 0 || ::symlink("../srv/alice", "/tmp/homes/relative") != 0 ||
        ::symlink("/tmp/srv/theirs", "/tmp/homes/theirs") != 0)
      return std::string("setup failed");
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    if (!map_only_self()) return std::string("cannot enter a user namespace");
    std::string report;
    for (const char* home : {"/tmp/homes/alice", "/tmp/homes/relative"}) {
      ::setenv("HOME", home, 1);
      const std::string config = std::string(home) + "/.config/com.kivotovli.kivo";
      if (auto made = prepare_private_directory(config); !made.ok()) report += std::string(home) + ": " + made.error() + "\n";
      if (check_own_folder(config).verdict != FolderCheck::Verdict::Own) report += std::string(home) + ": not own\n";
    }
    ::setenv("HOME", "/tmp/homes/theirs", 1);
    const FolderCheck theirs = check_own_folder("/tmp/homes/theirs/.config");
    if (theirs.problem !=
        "refusing /tmp/homes/theirs/.config: /tmp/srv/theirs belongs to an owner unknown in this user namespace (uid 65534)")
      report += "a link to a folder not the user's: " + theirs.problem + "\n";
    // Not the home: a link elsewhere keeps the whole walk.
    ::setenv("HOME", "/tmp/srv/alice", 1);
    if (check_own_folder("/tmp/homes/alice/.config").verdict != FolderCheck::Verdict::Foreign)
      report += "a link of unknown owner outside the way to the home accepted\n";
    return report;
  });
  EXPECT_EQ(said, "");
}

// Without a map (`unshare --user`) the user's own uid reads as the overflow uid, as everyone
// else's does: no folder or file can be told the user's. Nothing is read, and nothing is moved:
// the other user's file and the user's own stay where they were.
TEST(UserNamespace, WithoutAMapNoFolderOrFileIsTakenForTheUsers) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    const std::string config = std::string(SharedTmp::kHome) + "/.config";
    auto plant = [](const std::string& path, uid_t owner) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      return fd >= 0 && write_all(fd, "{}") && ::fchown(fd, owner, owner) == 0 && ::close(fd) == 0;
    };
    if (!make_folder(config, SharedTmp::kUser, 0700) || !plant(config + "/theirs.json", SharedTmp::kOther) ||
        !plant(config + "/own.json", SharedTmp::kUser))
      return std::string("setup failed");
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    if (::unshare(CLONE_NEWUSER) != 0) return std::string("no user namespace");
    ::setenv("HOME", SharedTmp::kHome, 1);
    std::string report;
    const std::string note = "this user namespace does not map the user who runs the program, so its files cannot be "
                             "told from other users'; run it with the user mapped (unshare -c, or unshare -r)";
    const FolderCheck folder = check_own_folder(config);
    if (folder.verdict != FolderCheck::Verdict::Foreign || folder.problem != "refusing " + config + ": " + note)
      report += "the folder: " + folder.problem + "\n";
    if (prepare_private_directory(config + "/made").ok()) report += "a folder was made\n";
    for (const char* name : {"/theirs.json", "/own.json"}) {
      auto read = read_own_file_bounded(config + name, 64);
      if (read.ok() || read.error().step != FileFailure::Step::NotOwn) report += std::string(name) + " was read\n";
      struct stat st {};
      if (::lstat((config + name).c_str(), &st) != 0) report += std::string(name) + " was moved\n";
    }
    return report;
  });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::support
