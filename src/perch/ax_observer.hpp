#pragma once
// While the pet is perched, the perched application reports geometry and focus changes through an
// Accessibility observer on a thread of its own ("kivo-ax-observer"); each report bumps a counter
// that the activity loop compares once per tick to run a fast rim check at once.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "perch/cached_composer.hpp"
#include "platform/accessibility.hpp"

namespace kivo::window_perch {

class AxGeometryObserver {
 public:
  AxGeometryObserver(platform::Accessibility& ax, CachedAxComposer& composer);
  // Stops and joins the thread: the services it talks to may not outlive this object.
  ~AxGeometryObserver();
  AxGeometryObserver(const AxGeometryObserver&) = delete;
  AxGeometryObserver& operator=(const AxGeometryObserver&) = delete;

  // Called at the end of every activity tick; enabled = perched on a known foreign process.
  void set_watched_perch_pid(bool enabled, std::int32_t pid);
  // Only ever increases.
  std::uint64_t geometry_dirty_seq() const { return dirty_seq_.load(std::memory_order_acquire); }
  std::int32_t watched_pid() const { return watched_.load(std::memory_order_acquire); }
  bool thread_started() const;

 private:
  void run();
  void uninstall();
  bool install(std::int32_t pid);
  void idle_sleep();

  platform::Accessibility& ax_;
  CachedAxComposer& composer_;
  std::atomic<std::int32_t> watched_{0};
  std::atomic<std::uint64_t> dirty_seq_{0};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::int32_t handed_over_ = 0;  // mirrors watched_ for the wait
  bool stop_ = false;
  std::optional<std::thread> thread_;
  // Thread state.
  std::optional<int> observer_;
};

}  // namespace kivo::window_perch
