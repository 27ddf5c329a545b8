#pragma once
// Scheduling and the process: the main thread's queue, delayed work, tasks of the asynchronous
// runtime, blocking work, named threads, and process facts. Time comes from support::Clock.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.hpp"
#include "support/result.hpp"

namespace kivo::platform {

using Job = std::function<void()>;

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual support::Clock& clock() = 0;
  // Queues job for the main thread; false when the main loop is gone.
  virtual bool run_on_main(Job job) = 0;
  // Runs job on the main thread after delay.
  virtual void run_on_main_after(std::chrono::nanoseconds delay, Job job) = 0;
  // A task of the asynchronous runtime.
  virtual void spawn_task(Job job) = 0;
  // Work that may block (pasteboard, activation, files).
  virtual void spawn_blocking(Job job) = 0;
  // A detached thread; name at most 15 bytes ("kivo-audio"). stack_bytes 0 means the default.
  // Fails with the system's error text when the thread cannot start.
  virtual support::Status<> spawn_thread(std::string_view name, Job job, std::size_t stack_bytes = 0) = 0;
  // Runs job on a new thread with the given stack and waits for it (the configuration build).
  virtual support::Status<> run_on_thread_and_join(std::string_view name, std::size_t stack_bytes, Job job) = 0;
  virtual bool on_main_thread() const = 0;
};

class Process {
 public:
  virtual ~Process() = default;
  virtual int pid() const = 0;
  virtual const std::vector<std::string>& arguments() const = 0;  // without the program name
  virtual std::optional<std::string> env(std::string_view name) const = 0;
  // Ends the process with status (the desktop shell's exit call).
  virtual void exit(int status) = 0;
};

}  // namespace kivo::platform
