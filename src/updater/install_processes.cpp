/*
 * Starts the child processes an install needs, either waiting for their exit code or leaving them
 * to run on their own. Both ways go through spawn, which gives the child a clean signal state and
 * closes inherited descriptors above standard error. Waited-for children are reaped by the caller
 * in wait_for, detached ones by a background thread.
 */
#include "updater/install_processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "support/child_argv.hpp"

extern char** environ;

namespace kivo::app_updater {
namespace {

// A child starts with no signal blocked and the usual dispositions, whatever this program set up
// for itself. input_fd >= 0 becomes the child's standard input; working_dir_fd >= 0 its folder.
support::Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, bool own_session,
                             bool quiet, int input_fd = -1, int working_dir_fd = -1) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so they are reset explicitly; otherwise a child
  // could inherit, say, an ignored SIGPIPE.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A session of its own detaches the child from this program's terminal and process group, so
  // signals sent to those do not reach it.
  if (own_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added. Both descriptors must be used before the
  // closefrom action below, which would close them.
  if (input_fd >= 0) posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
  if (working_dir_fd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, working_dir_fd);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The relaunched program inherits nothing above standard error, not even what a library of
  // this one left without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  auto argv = support::child_argv(program, args);
  pid_t pid = 0;
  // program is used as a path, without a search through PATH. Errors come back as the return
  // value, not in errno.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return support::fail(program + ": " + std::strerror(rc));
  return pid;
}

support::Result<platform::ProcessOutcome> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return support::fail(std::strerror(errno));
  }
  // A child killed by a signal has no exit code and is reported as -1. A non-zero exit is still a
  // successful Result, so callers must look at the code.
  return platform::ProcessOutcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
}

}  // namespace

support::Status<> InstallProcesses::open_url(std::string_view, bool) {
  return support::fail("an install opens no address");
}

support::Result<platform::ProcessOutcome> InstallProcesses::run_and_wait(const std::string& program,
                                                                        const std::vector<std::string>& args) {
  auto pid = spawn(program, args, false, true);
  if (!pid) return support::fail(pid.error());
  return wait_for(*pid);
}

// Both descriptors remain the caller's: they are closed in the child only, and still need closing
// here after the call.
support::Result<platform::ProcessOutcome> InstallProcesses::run_and_wait_with_input(const std::string& program,
                                                                                   const std::vector<std::string>& args,
                                                                                   int input_fd,
                                                                                   int working_dir_fd) {
  auto pid = spawn(program, args, false, true, input_fd, working_dir_fd);
  if (!pid) return support::fail(pid.error());
  return wait_for(*pid);
}

support::Status<> InstallProcesses::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto pid = spawn(program, args, true, false);
  if (!pid) return support::fail(pid.error());
  // An exited child stays a zombie until someone waits for it. The thread does that without
  // holding up the caller, retries when a signal interrupts it, and captures the pid by value
  // because it outlives this function.
  std::thread([child = *pid] {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return support::Done{};
}

// One shared instance, created on first call; C++ makes that initialisation thread-safe.
InstallProcesses& install_processes() {
  static InstallProcesses processes;
  return processes;
}

}  // namespace kivo::app_updater
