#pragma once
// Lets the program's main loop answer kept-alive connections itself while it has nothing else to
// do: an invoke is read, run and answered on one thread, with no hand-off to the I/O thread and
// back. The connections the loop answered on last (a page spreads its fetches over a few) are lent
// to it, and while idle it waits on those sockets and on its own queue together. When the loop
// stays busy longer than a moment (a long job), the I/O thread takes them back, so a busy loop
// never leaves a socket unread; one quiet for the idle timeout goes back as well, to be closed.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sim/sim_scheduler.hpp"

namespace kivo::platform::sim {

// A connection as the main loop sees it while holding it.
class LoanedSocket {
 public:
  virtual ~LoanedSocket() = default;
  virtual int loan_fd() = 0;
  // Main loop, the socket is readable: answer what can be answered here; whatever cannot goes
  // back to the I/O thread.
  virtual void readable() = 0;
  // Any thread: the I/O thread takes the connection back and reads on (or, when expired, closes it).
  virtual void hand_back(bool expired) = 0;
};

class MainLoopWait final : public SimScheduler::IdleWait {
 public:
  static constexpr std::size_t kMaxLoans = 8;
  static constexpr std::chrono::milliseconds kBusyGrace{2};

  explicit MainLoopWait(std::chrono::milliseconds idle_timeout);
  ~MainLoopWait() override;
  MainLoopWait(const MainLoopWait&) = delete;
  MainLoopWait& operator=(const MainLoopWait&) = delete;

  bool usable() const { return event_fd_ >= 0 && busy_fd_ >= 0; }

  void wait(std::optional<std::chrono::nanoseconds> timeout) override;
  void wake() override;
  void before_job() override;

  // The calling thread is the main loop that uses this wait.
  bool on_loop() const { return loop_thread_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Main loop: holds `socket` (handing back the longest held when full); false once closed.
  bool lend(std::shared_ptr<LoanedSocket> socket);

  // Readable (for the I/O thread's epoll) when the loop has been busy past the grace with
  // connections lent; take_back_if_busy() then hands them back.
  int busy_fd() const { return busy_fd_; }
  void take_back_if_busy();

  // After the scheduler has let go of this wait: every loan goes back, and no more are taken.
  void close();

 private:
  struct Loan {
    std::shared_ptr<LoanedSocket> socket;
    std::chrono::steady_clock::time_point until;
  };
  void arm_busy(bool on);  // with mutex_ held

  const std::chrono::milliseconds idle_timeout_;
  int event_fd_ = -1;
  int busy_fd_ = -1;  // a timerfd armed while the loop runs jobs holding loans
  std::atomic<std::thread::id> loop_thread_{};
  std::mutex mutex_;  // the loans: the main loop, and the I/O thread taking them back
  std::vector<Loan> loans_;
  bool busy_armed_ = false;
  bool closed_ = false;
};

}  // namespace kivo::platform::sim
