/*
 * One ppoll() waits on a wake-up eventfd and on the sockets lent to the main loop, until a wake, a
 * readable socket or the nearest deadline. lend() adds a socket or renews its deadline, and wait()
 * drops it once readable or expired. While jobs run, before_job() starts a timer that wait()
 * stops; if it fires first, take_back_if_busy() returns the loans. The mutex is released before
 * hand_back() or readable() runs, so either may call lend().
 */
#include "platform/sim/headless_host_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace kivo::platform::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

void hand_all_back(std::vector<std::shared_ptr<LoanedSocket>>& sockets, bool expired) {
  for (auto& s : sockets) s->hand_back(expired);
  sockets.clear();
}

}  // namespace

MainLoopWait::MainLoopWait(std::chrono::milliseconds idle_timeout)
    : idle_timeout_(idle_timeout),
      event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      busy_fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
  loans_.reserve(kMaxLoans);
}

MainLoopWait::~MainLoopWait() {
  if (event_fd_ >= 0) ::close(event_fd_);
  if (busy_fd_ >= 0) ::close(busy_fd_);
}

void MainLoopWait::arm_busy(bool on) {
  // A run of jobs does not restart a running timer, so the grace counts from the first job that
  // found loans held.
  if (busy_armed_ == on) return;
  busy_armed_ = on;
  itimerspec spec{};
  // No interval is set, so it fires once; 2 ms becomes 2,000,000 here, and tv_nsec must stay below
  // 1,000,000,000. The zero spec disarms it.
  if (on) spec.it_value.tv_nsec = std::chrono::nanoseconds(kBusyGrace).count();
  ::timerfd_settime(busy_fd_, 0, &spec, nullptr);
}

void MainLoopWait::wait(std::optional<std::chrono::nanoseconds> timeout) {
  loop_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  pollfd fds[1 + kMaxLoans];
  // These copies keep the sockets alive through ppoll(), while another thread may empty loans_;
  // polled[i] belongs to fds[1 + i].
  std::shared_ptr<LoanedSocket> polled[kMaxLoans];
  std::size_t count = 0;
  // A far timer is looked at again after a day rather than overflowing the clock.
  auto until = timeout ? SteadyClock::now() + std::min<std::chrono::nanoseconds>(*timeout, std::chrono::hours(24))
                       : SteadyClock::time_point::max();
  {
    std::lock_guard<std::mutex> g(mutex_);
    arm_busy(false);  // idle: the loans are watched here again
    for (const auto& loan : loans_) {
      polled[count] = loan.socket;
      fds[1 + count++] = pollfd{loan.socket->loan_fd(), POLLIN, 0};
      until = std::min(until, loan.until);
    }
  }
  fds[0] = pollfd{event_fd_, POLLIN, 0};
  timespec limit{};
  timespec* limit_ptr = nullptr;
  if (until != SteadyClock::time_point::max()) {
    // 1.5 s left gives tv_sec 1 and tv_nsec 500,000,000; a deadline already past gives zero, so
    // ppoll() returns at once.
    const auto left = std::max(std::chrono::nanoseconds(0), until - SteadyClock::now());
    limit.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
    limit.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    limit_ptr = &limit;
  }
  if (::ppoll(fds, 1 + count, limit_ptr, nullptr) < 0) return;  // a signal: the loop comes back
  if (fds[0].revents) {
    std::uint64_t n;
    (void)!::read(event_fd_, &n, sizeof n);
  }
  // The readable and the expired leave the loans; a readable socket lends itself again once its
  // request is answered.
  std::vector<std::shared_ptr<LoanedSocket>> readable, expired;
  {
    std::lock_guard<std::mutex> g(mutex_);
    const auto now = SteadyClock::now();
    for (std::size_t i = 0; i < count; ++i) {
      // The list may have changed during ppoll(), so loans are matched by pointer; a socket both
      // readable and expired counts as readable.
      auto at = std::find_if(loans_.begin(), loans_.end(), [&](const Loan& l) { return l.socket == polled[i]; });
      if (at == loans_.end()) continue;
      if (fds[1 + i].revents) readable.push_back(std::move(at->socket));
      else if (at->until <= now) expired.push_back(std::move(at->socket));
      else continue;
      loans_.erase(at);
    }
  }
  hand_all_back(expired, true);
  for (auto& s : readable) s->readable();
}

void MainLoopWait::wake() {
  const std::uint64_t one = 1;
  (void)!::write(event_fd_, &one, sizeof one);
}

void MainLoopWait::before_job() {
  std::lock_guard<std::mutex> g(mutex_);
  if (!loans_.empty()) arm_busy(true);
}

bool MainLoopWait::lend(std::shared_ptr<LoanedSocket> socket) {
  std::vector<std::shared_ptr<LoanedSocket>> out;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (closed_) return false;
    const auto until = SteadyClock::now() + idle_timeout_;
    auto at = std::find_if(loans_.begin(), loans_.end(), [&](const Loan& l) { return l.socket == socket; });
    if (at != loans_.end()) {
      at->until = until;
    } else {
      if (loans_.size() == kMaxLoans) {
        out.push_back(std::move(loans_.front().socket));
        loans_.erase(loans_.begin());
      }
      loans_.push_back(Loan{std::move(socket), until});
    }
  }
  hand_all_back(out, false);
  return true;
}

void MainLoopWait::take_back_if_busy() {
  std::uint64_t n;
  if (::read(busy_fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return;  // disarmed meanwhile
  std::vector<std::shared_ptr<LoanedSocket>> out;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!busy_armed_) return;  // the loop went idle meanwhile and watches its loans again
    // The timer has fired and will not repeat, so the next before_job() with loans must be able to
    // start it again.
    busy_armed_ = false;
    for (auto& loan : loans_) out.push_back(std::move(loan.socket));
    loans_.clear();
  }
  hand_all_back(out, false);
}

void MainLoopWait::close() {
  std::vector<std::shared_ptr<LoanedSocket>> out;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Set under the same lock that empties the list, so a concurrent lend() is either handed back
    // here or returns false.
    closed_ = true;
    arm_busy(false);
    for (auto& loan : loans_) out.push_back(std::move(loan.socket));
    loans_.clear();
  }
  hand_all_back(out, false);
}

}  // namespace kivo::platform::sim
