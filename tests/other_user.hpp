#pragma once
// Running part of a test as another local user: a forked child that gives up root for a uid
// nobody on this machine has. Only root can do so; the tests that need it skip otherwise.
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "child_wait.hpp"

namespace kivo::testing {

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

// The exit status of a child, or -1 when it did not exit normally or still ran after the patient
// wait (then it is killed, and said so on standard error).
inline int exit_status(pid_t pid) {
  const auto status = wait_child(pid);
  if (!status) {
    std::fprintf(stderr, "the child %d acting as another user did not end within %lld s and was killed\n",
                 static_cast<int>(pid), static_cast<long long>(kPatientWait.count() / 1000));
    return -1;
  }
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A forked child that becomes `uid` and runs `body(from_parent, to_parent)`, exiting with what it
// returns (1 when it could not become `uid`), with a pipe each way to the parent.
class ChildAs {
 public:
  template <typename Body>
  bool start(uid_t uid, Body body) {
    int down[2], up[2];
    if (::pipe(down) != 0) return false;
    if (::pipe(up) != 0) {
      ::close(down[0]);
      ::close(down[1]);
      return false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      ::_exit(become(uid) ? body(down[0], up[1]) : 1);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_child = down[1];
    from_child = up[0];
    return pid_ > 0;
  }
  // Closes the parent's ends (the child sees its input end) and returns the child's exit status.
  int finish() {
    if (to_child >= 0) ::close(to_child);
    if (from_child >= 0) ::close(from_child);
    to_child = from_child = -1;
    return pid_ > 0 ? exit_status(pid_) : -1;
  }

  int to_child = -1;
  int from_child = -1;

 private:
  pid_t pid_ = -1;
};

// Has a child of `uid` open a connection with `connect()` (answering its descriptor, or -1) and
// hold it until `child.finish()`; true once the connection is open.
template <typename Connect>
bool connect_as(ChildAs& child, uid_t uid, Connect connect) {
  const bool started = child.start(uid, [connect](int from_parent, int to_parent) {
    const int fd = connect();
    if (fd < 0) return 2;
    (void)!::write(to_parent, "c", 1);
    char done;
    (void)!::read(from_parent, &done, 1);  // holds the connection until the parent has looked
    return 0;
  });
  char ready = 0;
  pollfd said{child.from_child, POLLIN, 0};
  return started && ::poll(&said, 1, static_cast<int>(kPatientWait.count())) == 1 &&
         ::read(child.from_child, &ready, 1) == 1;
}

}  // namespace kivo::testing
