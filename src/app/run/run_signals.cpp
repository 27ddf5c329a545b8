/*
 * Turns SIGINT and SIGTERM into an ordinary function call on a watcher thread. The handler writes
 * a byte to a pipe, the watcher reads it, records the request and runs the stop action if one is
 * set.
 */
#include "app/run/run_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace kivo::lib {
namespace {

// The watcher reads [0] and the handler writes [1]; -1 means not installed yet.
int wake_fds[2] = {-1, -1};

struct Watch {
  std::mutex mutex;
  std::function<void()> stop;
  bool requested = false;
};

Watch& watch() {
  static Watch* w = new Watch;  // never destroyed: the watcher may outlive main's return
  return *w;
}

// Only async-signal-safe work is allowed here, so no lock and no stop action. errno is put back
// because write may change it under the interrupted code.
void on_signal(int) {
  int saved = errno;
  char byte = 1;
  (void)!::write(wake_fds[1], &byte, 1);
  errno = saved;
}

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void release_termination_signals() {
  sigset_t set = termination_signals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void watcher() {
  for (;;) {
    char byte;
    ssize_t n = ::read(wake_fds[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::function<void()> stop;
    {
      std::lock_guard<std::mutex> g(watch().mutex);
      watch().requested = true;
      stop = watch().stop;
    }
    // Called after the mutex is released, so stop may itself call on_termination without deadlock.
    if (stop) stop();
  }
}

}  // namespace

void hold_termination_signals() {
  sigset_t set = termination_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void install_termination_handler() {
  hold_termination_signals();
  // A repeated call keeps the first pipe and watcher, but must still undo the block made above.
  if (wake_fds[0] >= 0 || ::pipe2(wake_fds, O_CLOEXEC) != 0) return release_termination_signals();
  // A burst of signals must never block the handler.
  ::fcntl(wake_fds[1], F_SETFL, O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Started while the signals are held, so the watcher never takes one itself.
  std::thread(watcher).detach();
  release_termination_signals();
}

void on_termination(std::function<void()> stop) {
  bool requested = false;
  {
    // Storing stop and reading requested under one lock means an early signal is either seen here
    // or finds stop in the watcher, never lost between them.
    std::lock_guard<std::mutex> g(watch().mutex);
    watch().stop = stop;
    requested = watch().requested;
  }
  if (requested && stop) stop();
}

}  // namespace kivo::lib
