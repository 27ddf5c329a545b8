#pragma once
// What wakes the sleeping activity loop: input as it arrives (keys only while the loop has a use
// for them) and the probe thread's answers.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/workspace.hpp"

namespace kivo::companion_activity {

class InputWake {
 public:
  void notify() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      pending_ = true;
    }
    cv_.notify_one();
  }

  // While the panel holds the keys, sensing is paused and every key would wake the loop for
  // nothing: keys are counted all the same and read at the next tick that comes.
  void notify(platform::InputKind kind) {
    if (kind == platform::InputKind::Key && !keys_wake_.load(std::memory_order_relaxed)) return;
    notify();
  }
  void set_keys_wake(bool on) { keys_wake_.store(on, std::memory_order_relaxed); }

  // Sleeps until the deadline (steady time) or a wake-up; says whether one came.
  bool sleep_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool woken = cv_.wait_until(lock, deadline, [this] { return pending_; });
    pending_ = false;
    return woken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
  std::atomic<bool> keys_wake_{true};
};

}  // namespace kivo::companion_activity
