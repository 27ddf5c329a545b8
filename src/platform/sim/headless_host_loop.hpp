#pragma once
// Lets the program's main loop answer a kept-alive connection itself while it has nothing else to
// do: an invoke is read, run and answered on one thread, with no hand-off to the I/O thread and
// back. The connection the loop last answered on is lent to it; the loop waits on that socket and
// on its own queue together. Before the loop runs any other job, or once the connection has been
// quiet for the idle timeout, it goes back to the I/O thread, so a long job never holds a socket.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sim/sim_scheduler.hpp"

namespace kivo::platform::sim {

// A connection as the main loop sees it while holding it (all calls on the main thread).
class LoanedSocket {
 public:
  virtual ~LoanedSocket() = default;
  virtual int loan_fd() = 0;
  // The socket is readable: answer what can be answered here; whatever cannot goes back to the
  // I/O thread.
  virtual void readable() = 0;
  // The I/O thread takes the connection back and reads on (or, when expired, closes it).
  virtual void hand_back(bool expired) = 0;
};

class MainLoopWait final : public SimScheduler::IdleWait {
 public:
  explicit MainLoopWait(std::chrono::milliseconds idle_timeout);
  ~MainLoopWait() override;
  MainLoopWait(const MainLoopWait&) = delete;
  MainLoopWait& operator=(const MainLoopWait&) = delete;

  bool usable() const { return event_fd_ >= 0; }

  void wait(std::optional<std::chrono::nanoseconds> timeout) override;
  void wake() override;
  void before_job() override;

  // The calling thread is the main loop that uses this wait.
  bool on_loop() const { return loop_thread_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Main thread: holds `socket` (handing back the one held before); false once closed.
  bool lend(std::shared_ptr<LoanedSocket> socket);
  // After the scheduler has let go of this wait: no more loans.
  void close();

 private:
  std::shared_ptr<LoanedSocket> take();

  const std::chrono::milliseconds idle_timeout_;
  int event_fd_ = -1;
  std::atomic<std::thread::id> loop_thread_{};
  std::mutex mutex_;  // the loan slot: the main loop, and close() when the host stops
  std::shared_ptr<LoanedSocket> loan_;
  std::chrono::steady_clock::time_point loan_until_{};
  bool closed_ = false;
};

}  // namespace kivo::platform::sim
