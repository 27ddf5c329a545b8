#pragma once
// Runs work on the main thread and waits for its answer; on the main thread itself it runs at
// once. None when the main loop is gone or dropped the work, or the mailbox was closed meanwhile
// (the program is ending and the main thread may never answer).
#include <future>
#include <memory>
#include <optional>

#include "shell/app_handle.hpp"
#include "companion/pet_outbox.hpp"

namespace kivo::companion_activity {

template <class T, class Fn>
std::optional<T> call_on_main_thread(lib::AppHandle& app, const PetOutbox& stop, Fn fn) {
  platform::Scheduler& scheduler = app.platform().scheduler;
  if (scheduler.on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  if (!scheduler.run_on_main([promise, fn]() mutable { promise->set_value(fn()); })) return std::nullopt;
  while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (stop.closed()) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the job was dropped unanswered
  }
}

}  // namespace kivo::companion_activity
