// The instance lock and its socket live only in a runtime folder nobody else can change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/run/instance_lock.hpp"
#include "child_wait.hpp"
#include "private_tmp.hpp"

namespace kivo::lib {
namespace {

using kivo::test::SharedTmp;

std::chrono::steady_clock::time_point soon() { return std::chrono::steady_clock::now() + kivo::testing::kPatientWait; }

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
        // The guard moves to the configuration folder, made and judged as a save does.
        const std::string config = std::string(SharedTmp::kHome) + "/.config/kivo";
        auto lock = InstanceLock::claim(config);
        if (lock->state() != InstanceLock::Claim::Acquired || !lock->in_config_folder())
          report += "the lock was not taken in the configuration folder\n";
        if (lock->socket_path() != config + "/" + InstanceLock::kConfigSocketName) report += "socket at " + lock->socket_path().string() + "\n";
        if (!std::filesystem::is_empty("/tmp/shared/run")) report += "something was made in the folder\n";
        // Without a runtime folder there is no other place in /tmp: the configuration folder it is.
        ::unsetenv("XDG_RUNTIME_DIR");
        problem.clear();
        if (!private_runtime_dir(&problem).empty() || problem != "XDG_RUNTIME_DIR is not set")
          report += "a runtime folder without XDG_RUNTIME_DIR (" + problem + ")\n";
        return report;
      });
  EXPECT_EQ(said, "");
}

// A claim for `config` as the test user, in a child without XDG_RUNTIME_DIR: it reports 'c'
// (taken, in the configuration folder), 'a' (taken elsewhere), 'h' (held by another) or 'x' on
// `report`, and keeps what it took until the write end of `hold` is closed.
pid_t claim_as_user_in_child(const std::string& config, int report, const int hold[2]) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(hold[1]);
  if (!kivo::test::private_tmp_detail::become(SharedTmp::kUser)) ::_exit(1);
  ::unsetenv("XDG_RUNTIME_DIR");
  auto lock = InstanceLock::claim(config);
  char state = 'x';
  if (lock->state() == InstanceLock::Claim::Acquired) state = lock->in_config_folder() ? 'c' : 'a';
  if (lock->state() == InstanceLock::Claim::HeldByAnother) state = 'h';
  (void)!::write(report, &state, 1);
  (void)!::read(hold[0], &state, 1);
  ::_exit(0);
}

// Without XDG_RUNTIME_DIR the guard has one place, the configuration folder, whatever another user
// does to /tmp/kivo-tovli-<uid> before a launch or between two: a second launch is always kept out.
TEST(InstanceLockRuntimeFolder, WithoutARuntimeFolderTheGuardStaysInTheConfigurationFolderWhateverIsInTmp) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  using namespace kivo::test::private_tmp_detail;
  const std::string tmp_name = "/tmp/kivo-tovli-" + std::to_string(SharedTmp::kUser);
  // As root, for whoever owns the name; what went wrong, or empty.
  auto made_by = [tmp_name](uid_t owner) {
    return [tmp_name, owner] { return make_folder(tmp_name, owner, 0700) ? "" : "cannot make " + tmp_name + " (taken?)"; };
  };
  auto removed = [tmp_name] {
    std::error_code ec;
    return std::filesystem::remove_all(tmp_name, ec) > 0 ? std::string() : "nothing to remove at " + tmp_name;
  };
  auto nothing = [] { return std::string(); };
  struct Case {
    const char* what;
    std::function<std::string()> before_first, before_second;
  } cases[] = {
      {"another user's, removed between the launches", made_by(SharedTmp::kOther), removed},
      {"none, then another user's", nothing, made_by(SharedTmp::kOther)},
      {"the user's own, removed between the launches", made_by(SharedTmp::kUser), removed},
  };
  for (const Case& c : cases) {
    const std::string said = in_child(make_namespace, [&] {
      const std::string config = std::string(SharedTmp::kHome) + "/.config/kivo";
      int report[2], hold[2];
      if (::pipe(report) != 0 || ::pipe(hold) != 0) return std::string("setup failed");
      if (const std::string failed = c.before_first(); !failed.empty()) return failed;
      std::string states;
      const pid_t first = claim_as_user_in_child(config, report[1], hold);
      char state = 0;
      if (::read(report[0], &state, 1) == 1) states += state;
      if (const std::string failed = c.before_second(); !failed.empty()) return failed;
      const pid_t second = claim_as_user_in_child(config, report[1], hold);
      if (::read(report[0], &state, 1) == 1) states += state;
      ::close(hold[1]);
      kivo::testing::wait_child(first);
      kivo::testing::wait_child(second);
      return states == "ch" ? std::string() : "first, second: " + states + " (not c, h)";
    });
    EXPECT_EQ(said, "") << c.what;
  }
}

// With no runtime folder and a configuration folder that is not the user's either, there is no
// guard (and nothing is kept, so a second run has nothing to lose): the reason names both.
TEST(InstanceLockRuntimeFolder, NoGuardWhereNeitherFolderIsTheUsers) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  const std::string said = kivo::test::with_shared_tmp(
      [] { return ::mkdir("/tmp/their-config", 0777) == 0; }, [] {
        auto lock = InstanceLock::claim("/tmp/their-config/kivo");
        if (lock->state() != InstanceLock::Claim::Unavailable) return std::string("a lock was taken");
        if (lock->problem().find("nor in the configuration folder") == std::string::npos ||
            lock->problem().find("/tmp/their-config") == std::string::npos)
          return "problem: " + lock->problem();
        return std::string(std::filesystem::exists("/tmp/their-config/kivo") ? "something was made there" : "");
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

// A launch that meets an instance on its way out (it stopped serving while it finishes its saves)
// hears that it is leaving, waits for it to let the lock go and becomes the instance; while the
// first one still holds the lock, a bounded wait gives up.
TEST(InstanceLockHandOver, ALaunchThatMeetsAnEndingInstanceTakesTheLockOnceItIsGone) {
  char name[] = "/tmp/kivo-lock-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::filesystem::path runtime = name;
  const std::filesystem::path config = runtime / "config";
  int to_first[2], from_first[2];
  ASSERT_EQ(::pipe(to_first), 0);
  ASSERT_EQ(::pipe(from_first), 0);
  const pid_t first = ::fork();
  if (first == 0) {
    // The running instance: serves, stops serving when told, and ends when told.
    auto lock = InstanceLock::claim(config, runtime);
    char step = lock->state() == InstanceLock::Claim::Acquired ? 'a' : 'f';
    lock->serve({[] {}, {}});
    (void)!::write(from_first[1], &step, 1);
    if (::read(to_first[0], &step, 1) != 1) ::_exit(1);
    lock->stop_serving();
    (void)!::write(from_first[1], &step, 1);
    (void)::read(to_first[0], &step, 1);
    ::_exit(0);
  }
  char step = 0;
  ASSERT_EQ(::read(from_first[0], &step, 1), 1);
  ASSERT_EQ(step, 'a');

  auto launch = InstanceLock::claim(config, runtime);
  ASSERT_EQ(launch->state(), InstanceLock::Claim::HeldByAnother);
  EXPECT_TRUE(launch->ask_running_instance(InstanceLock::Request::ShowPanel, soon()).answered);

  ASSERT_EQ(::write(to_first[1], "s", 1), 1);
  ASSERT_EQ(::read(from_first[0], &step, 1), 1);
  EXPECT_FALSE(launch->ask_running_instance(InstanceLock::Request::ShowPanel, soon()).answered) << "an ending instance answered";
  EXPECT_FALSE(launch->take_when_released(std::chrono::milliseconds(50))) << "the lock was taken while held";
  EXPECT_EQ(launch->state(), InstanceLock::Claim::HeldByAnother);

  ASSERT_EQ(::write(to_first[1], "e", 1), 1);
  EXPECT_TRUE(launch->take_when_released(kivo::testing::kPatientWait));
  EXPECT_EQ(launch->state(), InstanceLock::Claim::Acquired);
  const auto status = kivo::testing::wait_child(first);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  // The launch is the instance now: the next one is kept out and answered by it.
  std::atomic<int> shown{0};
  launch->serve({[&shown] { ++shown; }, {}});
  auto next = InstanceLock::claim(config, runtime);
  EXPECT_EQ(next->state(), InstanceLock::Claim::HeldByAnother);
  EXPECT_TRUE(next->ask_running_instance(InstanceLock::Request::ShowPanel, soon()).answered);
  EXPECT_EQ(shown, 1);
  for (int fd : {to_first[0], to_first[1], from_first[0], from_first[1]}) ::close(fd);
  std::error_code ec;
  std::filesystem::remove_all(runtime, ec);
}

// Launches that gave up on a stopped instance have left: once it runs again, it shows its panel for
// none of them, and answers the next launch.
TEST(InstanceLockHandOver, AnInstanceThatRunsAgainDoesNothingForLaunchesThatGaveUp) {
  char name[] = "/tmp/kivo-lock-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::filesystem::path runtime = name;
  const std::filesystem::path config = runtime / "config";
  int shown[2];
  ASSERT_EQ(::pipe(shown), 0);
  const pid_t first = ::fork();
  if (first == 0) {
    // The running instance: says once it serves, then a byte for each panel shown.
    auto lock = InstanceLock::claim(config, runtime);
    lock->serve({[fd = shown[1]] { (void)!::write(fd, "s", 1); }, {}});
    (void)!::write(shown[1], lock->state() == InstanceLock::Claim::Acquired ? "a" : "f", 1);
    for (;;) ::pause();
  }
  char step = 0;
  ASSERT_EQ(::read(shown[0], &step, 1), 1);
  ASSERT_EQ(step, 'a');
  ASSERT_TRUE(kivo::testing::stop_process(first));
  for (int i = 0; i < 3; ++i) {
    auto gave_up = InstanceLock::claim(config, runtime);
    EXPECT_FALSE(gave_up->ask_running_instance(InstanceLock::Request::ShowPanel,
                                               std::chrono::steady_clock::now() + std::chrono::milliseconds(200))
                     .answered);
  }
  ::kill(first, SIGCONT);
  auto next = InstanceLock::claim(config, runtime);
  EXPECT_TRUE(next->ask_running_instance(InstanceLock::Request::ShowPanel, soon()).answered);
  ::kill(first, SIGKILL);
  kivo::testing::wait_child(first);
  ::close(shown[1]);
  std::string said;
  char byte;
  while (::read(shown[0], &byte, 1) == 1) said += byte;
  EXPECT_EQ(said, "s") << "a panel shown for each launch that gave up";
  ::close(shown[0]);
  std::error_code ec;
  std::filesystem::remove_all(runtime, ec);
}

}  // namespace
}  // namespace kivo::lib
