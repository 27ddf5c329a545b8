// Waiting on a forked test child with a bound: a child that hangs (a blocked read, a lock never
// freed) is killed and reported, instead of holding its test until CTest stops the whole program.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "eventually.hpp"

namespace kivo::testing {

// The wait status of child `pid` once it ended; nullopt when it still ran after `limit` (it is
// then killed and reaped) or was no child to wait for.
inline std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit = kPatientWait) {
  int status = 0;
  pid_t got = 0;
  const bool ended = eventually([&] {
    got = ::waitpid(pid, &status, WNOHANG);
    return got == pid || (got < 0 && errno != EINTR);
  }, limit);
  if (ended) return got == pid ? std::optional<int>(status) : std::nullopt;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// Whether every thread of `pid` is stopped: 'T' in each /proc/<pid>/task/<tid>/stat.
inline bool all_threads_stopped(pid_t pid) {
  std::error_code ec;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The state follows the command name, which is in parentheses and may hold any character.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;  // the thread ended meanwhile
    if (stat[close + 2] != 'T' && stat[close + 2] != 't') return false;
    any = true;
  }
  return any && !ec;
}

// Stops `pid` and returns once it is stopped. kill() only queues SIGSTOP: until the target is
// scheduled and takes it, its other threads go on serving, so a test that meant to meet a stopped
// process would meet a running one on a loaded machine. False when it was not seen stopped in time.
inline bool stop_process(pid_t pid, std::chrono::milliseconds limit = kPatientWait) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  return eventually([pid] { return all_threads_stopped(pid); }, limit);
}

// What `fd` gives until its writer closes it; false in `closed` when `limit` passed first.
inline std::string read_until_closed(int fd, bool& closed, std::chrono::milliseconds limit = kPatientWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buf[4096];
  closed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return out;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return out;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed = true;
      return out;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace kivo::testing
