// The instance lock and its socket live only in a runtime folder nobody else can change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/run/instance_lock.hpp"
#include "private_tmp.hpp"

namespace kivo::lib {
namespace {

using kivo::test::SharedTmp;

using kivo::test::private_tmp_detail::make_folder;

TEST(InstanceLockRuntimeFolder, RefusesAFolderAnotherUserCanSwap) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  // The other user opens a folder to all; the user's own runtime folder inside it could be
  // renamed away and replaced between a check and a use.
  const std::string said = kivo::test::with_shared_tmp(
      [] { return ::mkdir("/tmp/shared", 0777) == 0; },
      [] {
        if (::mkdir("/tmp/shared/run", 0700) != 0) return std::string("cannot make the runtime folder");
        ::setenv("XDG_RUNTIME_DIR", "/tmp/shared/run", 1);
        std::string report, problem;
        if (!private_runtime_dir(&problem).empty()) report += "the runtime folder was used\n";
        if (problem.find("/tmp/shared belongs to another user (uid 4343)") == std::string::npos)
          report += "problem: " + problem + "\n";
        auto lock = InstanceLock::claim(std::string(SharedTmp::kHome) + "/.config/kivo");
        if (lock->state() != InstanceLock::Claim::Unavailable) report += "the lock was claimed\n";
        if (!std::filesystem::is_empty("/tmp/shared/run")) report += "something was made in the folder\n";
        // The fallback without a runtime folder is made by the user, and used.
        ::unsetenv("XDG_RUNTIME_DIR");
        problem.clear();
        if (private_runtime_dir(&problem) != "/tmp/kivo-tovli-" + std::to_string(SharedTmp::kUser))
          report += "fallback refused: " + problem + "\n";
        return report;
      });
  EXPECT_EQ(said, "");
}

TEST(InstanceLockRuntimeFolder, FallbackMadeByAnotherUserIsRefused) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  const std::string fallback = "/tmp/kivo-tovli-" + std::to_string(SharedTmp::kUser);
  const std::string said = kivo::test::with_shared_tmp([&] { return ::mkdir(fallback.c_str(), 0700) == 0; }, [] {
    std::string problem;
    if (!private_runtime_dir(&problem).empty()) return std::string("the other user's folder was used");
    return problem.find("belongs to another user (uid 4343)") == std::string::npos ? "problem: " + problem : std::string();
  });
  EXPECT_EQ(said, "");
}

// A user namespace that maps only the user (rootless sandboxes) shows /run and /run/user as the
// overflow uid's: the session's runtime folder, the user's alone, still holds the guard.
TEST(InstanceLockRuntimeFolder, TheGuardHoldsInAUserNamespaceThatMapsOnlyTheUser) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  using namespace kivo::test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    const std::string runtime = "/tmp/run/user/" + std::to_string(SharedTmp::kUser);
    std::error_code ec;
    std::filesystem::create_directories(runtime, ec);
    if (ec || ::chown(runtime.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 || ::chmod(runtime.c_str(), 0700) != 0)
      return std::string("setup failed");
    if (!become(SharedTmp::kUser) || !map_only_self()) return std::string("cannot enter the user namespace");
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string report, problem;
    if (private_runtime_dir(&problem) != runtime) report += "runtime folder refused: " + problem + "\n";
    const std::string config = std::string(SharedTmp::kHome) + "/.config/kivo";
    auto first = InstanceLock::claim(config);
    auto second = InstanceLock::claim(config);
    if (first->state() != InstanceLock::Claim::Acquired) report += "the guard is off\n";
    if (second->state() != InstanceLock::Claim::HeldByAnother) report += "a second instance was not kept out\n";
    return report;
  });
  EXPECT_EQ(said, "");
}

// The lock's mode is the program's: made 0600 under umask 0277, and a lock of the user's left
// with another mode (0400 by an older start under that umask, 0000) is set back and still guards.
// A lock that cannot be opened even so (root's, or not a file) is refused, never skipped.
TEST(InstanceLockFile, ItsModeIsTheProgramsAndOneThatCannotBeOpenedIsRefused) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  using namespace kivo::test::private_tmp_detail;
  const std::string config = std::string(SharedTmp::kHome) + "/.config/kivo";
  struct Case {
    const char* what;
    std::function<bool(const std::string& lock)> plant;  // as root, in the user's runtime folder
    InstanceLock::Claim claim;
  } cases[] = {
      {"none yet", [](const std::string&) { return true; }, InstanceLock::Claim::Acquired},
      {"the user's, 0400",
       [](const std::string& lock) {
         const int fd = ::open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0400);
         return fd >= 0 && ::fchown(fd, SharedTmp::kUser, SharedTmp::kUser) == 0 && ::fchmod(fd, 0400) == 0 &&
                ::close(fd) == 0;
       },
       InstanceLock::Claim::Acquired},
      {"the user's, 0000",
       [](const std::string& lock) {
         const int fd = ::open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0);
         return fd >= 0 && ::fchown(fd, SharedTmp::kUser, SharedTmp::kUser) == 0 && ::close(fd) == 0;
       },
       InstanceLock::Claim::Acquired},
      {"root's, 0600",
       [](const std::string& lock) {
         const int fd = ::open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
         return fd >= 0 && ::close(fd) == 0;
       },
       InstanceLock::Claim::Refused},
      {"a folder", [](const std::string& lock) { return make_folder(lock, SharedTmp::kUser, 0700); },
       InstanceLock::Claim::Refused},
  };
  for (const Case& c : cases) {
    const std::string said = in_child(make_namespace, [&] {
      const std::string runtime = "/tmp/run-of-test-user";
      if (!make_folder(runtime, SharedTmp::kUser, 0700)) return std::string("setup failed");
      // The lock's name comes from the configuration folder: learnt from a claim in another folder.
      const std::string scratch = "/tmp/scratch";
      if (!make_folder(scratch, 0, 0700)) return std::string("setup failed");
      const std::string name = InstanceLock::claim(config, scratch)->socket_path().stem().string() + ".lock";
      const std::string lock = runtime + "/" + name;
      if (!c.plant(lock) || !become(SharedTmp::kUser)) return std::string("setup failed");
      ::umask(0277);
      std::string report;
      auto first = InstanceLock::claim(config, runtime);
      if (first->state() != c.claim) report += "claimed as " + std::to_string(static_cast<int>(first->state())) + "\n";
      if (c.claim == InstanceLock::Claim::Refused) {
        if (first->problem().find(lock) != 0) report += "the problem does not name the lock: " + first->problem() + "\n";
        return report;
      }
      struct stat st {};
      if (::stat(lock.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600) report += "the lock is not 0600\n";
      if (InstanceLock::claim(config, runtime)->state() != InstanceLock::Claim::HeldByAnother)
        report += "a second instance was not kept out\n";
      return report;
    });
    EXPECT_EQ(said, "") << c.what;
  }
}

}  // namespace
}  // namespace kivo::lib
