#include "platform/sim/headless_host_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kivo::platform::sim {

using SteadyClock = std::chrono::steady_clock;

MainLoopWait::MainLoopWait(std::chrono::milliseconds idle_timeout)
    : idle_timeout_(idle_timeout), event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MainLoopWait::~MainLoopWait() {
  if (event_fd_ >= 0) ::close(event_fd_);
}

void MainLoopWait::wait(std::optional<std::chrono::nanoseconds> timeout) {
  loop_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  int fd = -1;
  auto until = timeout ? SteadyClock::now() + *timeout : SteadyClock::time_point::max();
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (loan_) {
      fd = loan_->loan_fd();
      until = std::min(until, loan_until_);
    }
  }
  pollfd fds[2] = {{event_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
  timespec limit{};
  timespec* limit_ptr = nullptr;
  if (until != SteadyClock::time_point::max()) {
    auto left = std::max(std::chrono::nanoseconds(0), until - SteadyClock::now());
    limit.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
    limit.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    limit_ptr = &limit;
  }
  const int ready = ::ppoll(fds, fd >= 0 ? 2 : 1, limit_ptr, nullptr);
  if (ready < 0) return;  // a signal: the loop looks at its queue and comes back
  if (fds[0].revents) {
    std::uint64_t count;
    (void)!::read(event_fd_, &count, sizeof count);
  }
  if (fd >= 0 && fds[1].revents) {
    // The socket goes to the connection for this read; it lends itself again once answered.
    if (auto socket = take()) socket->readable();
  } else if (ready == 0 && fd >= 0 && SteadyClock::now() >= loan_until_) {
    if (auto socket = take()) socket->hand_back(true);
  }
}

void MainLoopWait::wake() {
  const std::uint64_t one = 1;
  (void)!::write(event_fd_, &one, sizeof one);
}

void MainLoopWait::before_job() {
  if (auto socket = take()) socket->hand_back(false);
}

bool MainLoopWait::lend(std::shared_ptr<LoanedSocket> socket) {
  std::shared_ptr<LoanedSocket> before;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (closed_) return false;
    if (loan_ != socket) before = std::move(loan_);
    loan_ = std::move(socket);
    loan_until_ = SteadyClock::now() + idle_timeout_;
  }
  if (before) before->hand_back(false);
  return true;
}

void MainLoopWait::close() {
  std::shared_ptr<LoanedSocket> held;
  {
    std::lock_guard<std::mutex> g(mutex_);
    closed_ = true;
    held = std::move(loan_);
  }
  if (held) held->hand_back(false);
}

std::shared_ptr<LoanedSocket> MainLoopWait::take() {
  std::lock_guard<std::mutex> g(mutex_);
  return std::move(loan_);
}

}  // namespace kivo::platform::sim
