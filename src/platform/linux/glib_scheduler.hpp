#pragma once
// The main thread is GLib's default main context (GTK's loop), its jobs queued behind one idle
// source; tasks and blocking work run on threads of their own.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/scheduler.hpp"

namespace kivo::platform::linux_desktop {

class GlibScheduler final : public Scheduler {
 public:
  // The constructing thread is the main thread.
  GlibScheduler();

  support::Clock& clock() override;
  bool run_on_main(Job job) override;
  void run_on_main_after(std::chrono::nanoseconds delay, Job job) override;
  void spawn_task(Job job) override;
  void spawn_blocking(Job job) override;
  support::Status<> spawn_thread(std::string_view name, Job job, std::size_t stack_bytes) override;
  support::Status<> run_on_thread_and_join(std::string_view name, std::size_t stack_bytes, Job job) override;
  bool on_main_thread() const override;

  // After this nothing more is queued (the loop is ending).
  void close() { closed_.store(true); }

  // The jobs waiting for the main thread, in order; `scheduled` while a source will run them.
  struct JobQueue {
    std::mutex mutex;
    std::deque<Job> jobs;
    bool scheduled = false;
  };

 private:
  std::thread::id main_id_;
  std::shared_ptr<JobQueue> queue_;
  std::atomic<bool> closed_{false};
};

class LinuxProcess final : public Process {
 public:
  LinuxProcess(std::vector<std::string> args, std::function<void(int)> on_exit);
  int pid() const override;
  const std::vector<std::string>& arguments() const override { return args_; }
  std::optional<std::string> env(std::string_view name) const override;
  void exit(int status) override;

 private:
  std::vector<std::string> args_;
  std::function<void(int)> on_exit_;
};

}  // namespace kivo::platform::linux_desktop
