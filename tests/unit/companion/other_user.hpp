#pragma once
// Running part of a bridge test as another local user: a forked child that gives up root for a uid
// nobody on this machine has. Only root can do so; the tests that need it skip otherwise.
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivo::agent_bridge::testing {

// A uid with no account, so nothing else on the machine runs as it.
inline uid_t unused_uid() {
  uid_t uid = 61000;
  while (::getpwuid(uid) != nullptr) ++uid;
  return uid;
}

// Turns the calling (forked, single-threaded) process into `uid` for good; false when it cannot.
inline bool become(uid_t uid) {
  if (uid == ::geteuid()) return true;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// The exit status of a child, or -1 when it did not exit normally.
inline int exit_status(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kivo::agent_bridge::testing
