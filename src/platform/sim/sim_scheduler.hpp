#pragma once
// The simulated main thread and runtime. Jobs for the main thread queue up until run_pending()
// (tests) or run_loop() (the headless host) executes them; delayed jobs fire when the clock has
// reached their time. Tasks run inline (deterministic tests) or on threads (headless).
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/scheduler.hpp"

namespace kivo::platform::sim {

class SimScheduler final : public Scheduler {
 public:
  enum class TaskMode { Inline, Threads };

  // What the idle main loop waits on instead of its own queue alone (the page host's sockets).
  class IdleWait {
   public:
    virtual ~IdleWait() = default;
    // Main thread, nothing due: returns after wake(), by the timeout (none: no limit), or early
    // after serving something (which may have queued jobs).
    virtual void wait(std::optional<std::chrono::nanoseconds> timeout) = 0;
    // Another thread queued a job or stopped the loop; called with the scheduler's lock held.
    virtual void wake() = 0;
    // Main thread, before each job, with the scheduler's lock held.
    virtual void before_job() = 0;
  };

  explicit SimScheduler(support::Clock& clock, TaskMode mode = TaskMode::Inline);
  ~SimScheduler() override;

  support::Clock& clock() override { return clock_; }
  bool run_on_main(Job job) override;
  void run_on_main_after(std::chrono::nanoseconds delay, Job job) override;
  void spawn_task(Job job) override;
  void spawn_blocking(Job job) override;
  support::Status<> spawn_thread(std::string_view name, Job job, std::size_t stack_bytes) override;
  support::Status<> run_on_thread_and_join(std::string_view name, std::size_t stack_bytes, Job job) override;
  bool on_main_thread() const override;

  // Runs queued jobs and due timers on the calling thread (which becomes the main thread).
  std::size_t run_pending();
  // Serves the main queue until stop(); timers fire by the clock.
  void run_loop();
  void stop();
  std::size_t pending_timers() const;
  // Installs an idle wait for run_loop(); false when one is installed already.
  bool add_idle_wait(IdleWait* wait);
  // Removes it (when installed); returns once the main loop has left it, so it can be destroyed.
  void remove_idle_wait(IdleWait* wait);
  void set_task_mode(TaskMode mode) { mode_ = mode; }

 private:
  support::Clock& clock_;
  TaskMode mode_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::multimap<support::Instant, Job> timers_;
  std::thread::id main_id_;
  bool stopped_ = false;
  IdleWait* idle_wait_ = nullptr;
  IdleWait* idle_in_ = nullptr;  // the idle wait the main loop is inside, if any
  bool idle_woken_ = false;      // and it has been woken since it went in
  std::condition_variable idle_left_;

  void wake_main();  // with mutex_ held
};

// Starts a thread with a name (at most 15 bytes) and an optional stack size; detached unless
// joined is given.
support::Status<> start_thread(std::string_view name, Job job, std::size_t stack_bytes, bool join);

}  // namespace kivo::platform::sim
