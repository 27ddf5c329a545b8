#pragma once
// GTK work on the main thread, for services that are asked from other threads: the asking thread
// waits for the answer (bounded), never the main loop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/scheduler.hpp"

namespace kivo::platform::linux_desktop {

// The answer to a request that GTK answers later, through a callback on the main thread.
template <class T>
class MainAnswer {
 public:
  void give(T value) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!value_) value_ = std::move(value);
    done_.notify_all();
  }
  // False once the asker stopped waiting: what is left of the request need not be done.
  bool wanted() const { return !abandoned_.load(); }

  std::optional<T> wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!done_.wait_for(lock, timeout, [&] { return value_.has_value(); })) {
      abandoned_.store(true);
      return std::nullopt;
    }
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<T> value_;
  std::atomic<bool> abandoned_{false};
};

// Starts an asynchronous GTK request on the main thread (`start` gets the answer to give, from its
// callback) and waits for it, bounded. GTK's own waiting calls run a nested main loop until the
// other program answers, up to half a minute for one that stopped or went away, and the whole
// program waits with them (a quit included): here only the asking thread waits. From the main
// thread itself nothing can be waited for: the fallback.
template <class T, class Start>
T ask_on_main(Scheduler& scheduler, Start start, T fallback, std::chrono::milliseconds timeout) {
  if (scheduler.on_main_thread()) return fallback;
  auto answer = std::make_shared<MainAnswer<T>>();
  if (!scheduler.run_on_main([answer, start]() mutable { start(answer); })) return fallback;
  auto value = answer->wait(timeout);
  return value ? std::move(*value) : fallback;
}

// Runs a GTK call on the main thread and waits for its answer (bounded); on the main thread itself
// it runs at once.
template <class T, class Fn>
T call_on_main(Scheduler& scheduler, Fn fn, T fallback, std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
  if (scheduler.on_main_thread()) return fn();
  return ask_on_main<T>(scheduler, [fn](const std::shared_ptr<MainAnswer<T>>& answer) mutable { answer->give(fn()); },
                        std::move(fallback), timeout);
}

}  // namespace kivo::platform::linux_desktop
