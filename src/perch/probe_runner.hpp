#pragma once
// Runs one probe at a time on a thread of its own, so that a busy or hung application costs the
// activity loop nothing: the loop starts a probe, keeps ticking, and takes the result on a later
// tick. The probe itself still runs under its permit and deadline.
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kivo::window_perch {

template <class Result>
class ProbeRunner {
 public:
  // Without use_thread every probe runs on the caller (deterministic tests).
  explicit ProbeRunner(bool use_thread = true) : shared_(std::make_shared<Shared>()) {
    shared_->worker_failed = !use_thread;
  }
  ~ProbeRunner() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
  }
  ProbeRunner(const ProbeRunner&) = delete;
  ProbeRunner& operator=(const ProbeRunner&) = delete;

  // Starts the probe unless one is running or a finished result waits to be taken. Without a
  // thread (none could be started) the probe runs here, at the cost of blocking the caller; so it
  // does with `here`, for a probe the caller knows to be quick, which then wakes no thread.
  bool start(std::function<Result()> probe, bool here = false) {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (shared_->job || shared_->running || shared_->result) return false;
      if (!here && ensure_worker()) {
        shared_->job = std::move(probe);
        shared_->wake.notify_all();
        return true;
      }
    }
    std::optional<Result> r;
    try {
      r.emplace(probe());
    } catch (...) {
      // As on the thread: a probe that fails answers nothing.
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (r) shared_->result = std::move(r);
    return true;
  }

  // The finished probe's result, once.
  std::optional<Result> take() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::optional<Result> r = std::move(shared_->result);
    shared_->result.reset();
    return r;
  }

  // A probe was started and its result has not been taken yet.
  bool in_flight() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->job || shared_->running || shared_->result;
  }

  // Whether a probe started without `here` would run on the thread (no thread: on the caller).
  bool threaded() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return !shared_->worker_failed;
  }

  // Called on the thread each time a probe's result is ready to be taken, so that the caller
  // need not wait for its next turn to look. Never called for a probe run on the caller.
  void set_on_done(std::function<void()> on_done) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->on_done = std::make_shared<const std::function<void()>>(std::move(on_done));
  }

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::function<Result()>> job;
    std::optional<Result> result;
    bool running = false;
    bool stopping = false;
    bool worker_started = false;
    bool worker_failed = false;
    std::shared_ptr<const std::function<void()>> on_done;
  };

  // Called with the mutex held.
  bool ensure_worker() {
    if (shared_->worker_started) return true;
    if (shared_->worker_failed) return false;
    try {
      // The worker keeps the shared state alive: a probe stuck in a hung application may outlast
      // the runner.
      std::thread([shared = shared_] { work(shared); }).detach();
      shared_->worker_started = true;
    } catch (const std::system_error&) {
      shared_->worker_failed = true;
    }
    return shared_->worker_started;
  }

  static void work(std::shared_ptr<Shared> shared) {
    pthread_setname_np(pthread_self(), "kivo-ax-probe");
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
      shared->wake.wait(lock, [&] { return shared->stopping || shared->job.has_value(); });
      if (shared->stopping) return;
      auto job = std::move(*shared->job);
      shared->job.reset();
      shared->running = true;
      lock.unlock();
      std::optional<Result> r;
      try {
        r.emplace(job());
      } catch (...) {
        // A probe that fails answers nothing; the loop goes on without it.
      }
      lock.lock();
      shared->running = false;
      if (!r) continue;
      shared->result = std::move(r);
      // Outside the lock: the listener may look at once.
      auto on_done = shared->on_done;
      lock.unlock();
      if (on_done && *on_done) (*on_done)();
      lock.lock();
    }
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace kivo::window_perch
