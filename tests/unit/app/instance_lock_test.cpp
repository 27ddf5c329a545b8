// The instance lock and its socket live only in a runtime folder nobody else can change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/run/instance_lock.hpp"
#include "private_tmp.hpp"

namespace kivo::lib {
namespace {

using kivo::test::SharedTmp;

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

}  // namespace
}  // namespace kivo::lib
