/*
 * Follows one process at a time and counts its accessibility notifications. set_watched_perch_pid
 * publishes the wanted process, and the thread in run() compares it with the one it observes,
 * replacing the observer on a difference. The watched process and the counter are atomics; the
 * mutex guards stopping, starting the thread and the copy used for waiting.
 */
#include "perch/ax_observer.hpp"

#include <pthread.h>

#include <array>

#include "perch/ax_reader.hpp"

namespace kivo::window_perch {
namespace {

constexpr std::chrono::milliseconds kRunLoopSlice{45};
constexpr std::chrono::milliseconds kIdleSleep{60};

constexpr std::array<platform::AxNotification, 6> kWatched = {
    platform::AxNotification::Resized,          platform::AxNotification::Moved,
    platform::AxNotification::ValueChanged,     platform::AxNotification::FocusedElementChanged,
    platform::AxNotification::FocusedWindowChanged, platform::AxNotification::Destroyed};

}  // namespace

AxGeometryObserver::AxGeometryObserver(platform::Accessibility& ax, CachedAxComposer& composer)
    : ax_(ax), composer_(composer) {}

AxGeometryObserver::~AxGeometryObserver() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Set under the mutex so a thread about to wait cannot miss it.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_ && thread_->joinable()) thread_->join();
  // Only after the join: observer_ has no lock, and run() returns on stop without removing it.
  uninstall();
}

bool AxGeometryObserver::thread_started() const {
  std::lock_guard<std::mutex> g(mutex_);
  return thread_.has_value();
}

void AxGeometryObserver::set_watched_perch_pid(bool enabled, std::int32_t pid) {
  // 0 means nothing is watched, so a pid of -1 or a disabled call becomes 0.
  const std::int32_t watched = enabled && pid >= 0 ? pid : 0;
  // An unchanged process returns here without locking, which keeps repeated calls cheap.
  if (watched_.exchange(watched, std::memory_order_acq_rel) == watched) return;
  if (watched == 0) composer_.clear();
  std::lock_guard<std::mutex> g(mutex_);
  if (!thread_ && !stop_) {
    try {
      thread_.emplace([this] { run(); });
    } catch (const std::system_error&) {
      // Perching works without the observer, only slower to follow a moving field.
    }
  }
  // Written after watched_ and under the mutex, so the woken thread finds the new process.
  handed_over_ = watched;
  wake_.notify_one();
}

void AxGeometryObserver::idle_sleep() {
  std::unique_lock<std::mutex> g(mutex_);
  // Only stopping cuts this short; a new process is noticed after at most about 60 ms.
  wake_.wait_for(g, kIdleSleep, [this] { return stop_; });
}

void AxGeometryObserver::uninstall() {
  if (!observer_) return;
  ax_.remove_observer(*observer_);
  observer_.reset();
}

bool AxGeometryObserver::install(std::int32_t pid) {
  if (!ax_.is_trusted()) return false;
  // The callback captures this object, so the observer must be removed before the object goes.
  auto id = ax_.create_observer(pid, [this](platform::AxNotification, const platform::AxElement&) {
    dirty_seq_.fetch_add(1, std::memory_order_acq_rel);
  });
  if (!id) return false;
  platform::AxElement app = ax_.application(pid);
  if (app) {
    ax_.set_messaging_timeout(app, ax_timeout::kObserver);
    // A notification the application refuses is skipped; the others still count.
    for (auto note : kWatched) (void)ax_.add_notification(*id, app, note);
  }
  observer_ = id;
  return true;
}

void AxGeometryObserver::run() {
  pthread_setname_np(pthread_self(), "kivo-ax-observer");
  std::int32_t observed = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (stop_) return;
    }
    std::int32_t watched = watched_.load(std::memory_order_acquire);
    if (watched < 1) {
      uninstall();
      observed = 0;
      std::unique_lock<std::mutex> g(mutex_);
      wake_.wait(g, [this] { return stop_ || handed_over_ >= 1; });
      if (stop_) return;
      // Released before the accessibility calls, so set_watched_perch_pid is not held up by them.
      g.unlock();
      watched = watched_.load(std::memory_order_acquire);
      // The perch ended between the wake and this load.
      if (watched < 1) continue;
    } else if (watched == observed) {
      // No observer means install failed for this process; it is not retried on each round.
      if (observer_)
        ax_.run_loop_slice(kRunLoopSlice);
      else
        idle_sleep();
      continue;
    } else {
      uninstall();
    }
    // A later grant of trust takes effect when the watched process changes.
    observed = watched;
    if (install(watched))
      ax_.run_loop_slice(kRunLoopSlice);
    else
      idle_sleep();
  }
}

}  // namespace kivo::window_perch
