/*
 * Runs main-thread jobs and timers in one loop, and starts the threads for background work.
 * Callers queue a job under the mutex and wake the loop, which sleeps either on a condition
 * variable or inside a registered IdleWait. run_loop() empties the queue through run_pending(),
 * then sleeps until the next timer or wake-up. Jobs run with the mutex released, so they may queue
 * more. After stop() new main-thread jobs are refused.
 */
#include "platform/sim/sim_scheduler.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace kivo::platform::sim {
namespace {

struct ThreadStart {
  std::string name;
  Job job;
};

// Takes ownership of start, so it is freed when the thread ends. An exception is swallowed here
// because one leaving a thread's start function would terminate the process.
void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  try {
    start->job();
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

support::Status<> start_thread(std::string_view name, Job job, std::size_t stack_bytes, bool join) {
  if (name.size() > 15) return support::fail("thread name longer than 15 bytes");
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes > 0) {
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc != 0) {
      pthread_attr_destroy(&attr);
      return support::fail(std::strerror(rc));
    }
  }
  // Belongs to the new thread once pthread_create succeeds; deleted here only if it fails.
  auto* start = new ThreadStart{std::string(name), std::move(job)};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return support::fail(std::strerror(rc));
  }
  if (join)
    pthread_join(thread, nullptr);
  else
    pthread_detach(thread);
  return support::Done{};
}

SimScheduler::SimScheduler(support::Clock& clock, TaskMode mode)
    : clock_(clock), mode_(mode), main_id_(std::this_thread::get_id()) {}

SimScheduler::~SimScheduler() { stop(); }

bool SimScheduler::run_on_main(Job job) {
  std::lock_guard<std::mutex> g(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(job));
  wake_main();
  return true;
}

void SimScheduler::run_on_main_after(std::chrono::nanoseconds delay, Job job) {
  std::lock_guard<std::mutex> g(mutex_);
  if (stopped_) return;
  timers_.emplace(clock_.now() + delay, std::move(job));
  wake_main();
}

// Called with mutex_ held. idle_woken_ limits this to one wake() per idle wait, however many jobs
// arrive.
void SimScheduler::wake_main() {
  wake_.notify_all();
  // A job queued by the main loop itself (while serving in its idle wait) needs no wake-up: the
  // loop looks at its queue as soon as the wait returns.
  if (idle_in_ && !idle_woken_ && std::this_thread::get_id() != main_id_) {
    idle_woken_ = true;
    idle_in_->wake();
  }
}

bool SimScheduler::add_idle_wait(IdleWait* wait) {
  std::lock_guard<std::mutex> g(mutex_);
  if (idle_wait_) return false;
  idle_wait_ = wait;
  return true;
}

void SimScheduler::remove_idle_wait(IdleWait* wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (idle_wait_ == wait) idle_wait_ = nullptr;
  if (idle_in_ != wait) return;
  if (!idle_woken_) {
    idle_woken_ = true;
    wait->wake();
  }
  // Another thread returns only once the loop has left the wait, so the caller may then destroy
  // it. The main thread would be waiting for itself.
  if (std::this_thread::get_id() != main_id_) idle_left_.wait(lock, [this, wait] { return idle_in_ != wait; });
}

void SimScheduler::spawn_task(Job job) {
  if (mode_ == TaskMode::Inline) {
    job();
    return;
  }
  (void)start_thread("kivo-task", std::move(job), 0, false);
}

void SimScheduler::spawn_blocking(Job job) {
  if (mode_ == TaskMode::Inline) {
    job();
    return;
  }
  (void)start_thread("kivo-blocking", std::move(job), 0, false);
}

support::Status<> SimScheduler::spawn_thread(std::string_view name, Job job, std::size_t stack_bytes) {
  return start_thread(name, std::move(job), stack_bytes, false);
}

support::Status<> SimScheduler::run_on_thread_and_join(std::string_view name, std::size_t stack_bytes, Job job) {
  return start_thread(name, std::move(job), stack_bytes, true);
}

bool SimScheduler::on_main_thread() const {
  std::lock_guard<std::mutex> g(mutex_);
  return std::this_thread::get_id() == main_id_;
}

std::size_t SimScheduler::run_pending() {
  std::size_t ran = 0;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Whichever thread runs the jobs counts as the main one from now on.
    main_id_ = std::this_thread::get_id();
  }
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Queued jobs go before due timers, and the queue is checked again after each timer.
      if (!queue_.empty()) {
        job = std::move(queue_.front());
        queue_.pop_front();
      } else if (!timers_.empty() && timers_.begin()->first <= clock_.now()) {
        job = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
      } else {
        return ran;
      }
      // Called with the lock held, so before_job() must not call scheduler methods that take it.
      if (idle_wait_) idle_wait_->before_job();
    }
    job();
    ++ran;
  }
}

void SimScheduler::run_loop() {
  for (;;) {
    run_pending();
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_) return;
    // A job may have arrived after run_pending() returned and before the lock was taken; its
    // notification is already gone, so sleeping now would miss it.
    if (!queue_.empty()) continue;
    std::optional<std::chrono::nanoseconds> wait;
    if (!timers_.empty()) {
      wait = support::elapsed_between(clock_.now(), timers_.begin()->first);
      // A manual clock moves without telling the loop, so look again soon; real time needs no
      // polling (an idle headless run would wake 20 times a second for nothing).
      if (&clock_ != &support::system_clock()) wait = std::min<std::chrono::nanoseconds>(*wait, std::chrono::milliseconds(50));
    }
    if (idle_wait_) {
      // Set before unlocking, so that another thread can wake this wait. The wake may come before
      // wait() is entered, so an IdleWait has to remember it.
      IdleWait* idle = idle_in_ = idle_wait_;
      idle_woken_ = false;
      lock.unlock();
      idle->wait(wait);
      lock.lock();
      idle_in_ = nullptr;
      idle_left_.notify_all();
    } else if (wait) {
      wake_.wait_for(lock, *wait);
    } else {
      wake_.wait(lock);
    }
  }
}

// Only marks and wakes: it does not wait for the loop to return, and a second call is harmless.
void SimScheduler::stop() {
  std::lock_guard<std::mutex> g(mutex_);
  stopped_ = true;
  wake_main();
}

std::size_t SimScheduler::pending_timers() const {
  std::lock_guard<std::mutex> g(mutex_);
  return timers_.size();
}

}  // namespace kivo::platform::sim
