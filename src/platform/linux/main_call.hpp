#pragma once
// Runs a GTK call on the main thread and waits for its answer (bounded), for services that are
// asked from other threads.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/scheduler.hpp"

namespace kivo::platform::linux_desktop {

template <class T, class Fn>
T call_on_main(Scheduler& scheduler, Fn fn, T fallback, std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
  if (scheduler.on_main_thread()) return fn();
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;
  };
  auto state = std::make_shared<State>();
  bool queued = scheduler.run_on_main([state, fn]() mutable {
    T v = fn();
    std::lock_guard<std::mutex> g(state->mutex);
    state->value = std::move(v);
    state->done.notify_all();
  });
  if (!queued) return fallback;
  std::unique_lock<std::mutex> lock(state->mutex);
  if (!state->done.wait_for(lock, timeout, [&] { return state->value.has_value(); })) return fallback;
  return std::move(*state->value);
}

}  // namespace kivo::platform::linux_desktop
