#pragma once
// The debounced writer of optimizer_bounds.json: a burst of saves writes once, the record of the
// last save, 300 ms after it. One timer at a time on the main loop; the write itself runs on the
// blocking pool.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/shared_state.hpp"
#include "platform/scheduler.hpp"

namespace kivo::lib {

inline constexpr std::chrono::milliseconds kBoundsSaveDelay{300};

class BoundsWriter : public std::enable_shared_from_this<BoundsWriter> {
 public:
  explicit BoundsWriter(std::shared_ptr<std::atomic<std::uint64_t>> generation) : generation_(std::move(generation)) {}

  // Takes the record as it is now; the file is written kBoundsSaveDelay after the last save.
  void save(platform::Scheduler& scheduler, std::filesystem::path path, const OptimizerWindowBounds& bounds);

  // Writes a record still waiting for its delay now, and waits for a write in progress: the
  // program is about to end.
  void flush();

 private:
  struct Pending {
    std::filesystem::path path;
    OptimizerWindowBounds bounds;
    std::uint64_t generation = 0;
  };
  void arm(platform::Scheduler& scheduler, std::chrono::nanoseconds delay);
  void fire(platform::Scheduler& scheduler);

  std::shared_ptr<std::atomic<std::uint64_t>> generation_;
  std::mutex mutex_;
  std::optional<Pending> pending_;
  support::Instant due_{};
  bool armed_ = false;
  std::mutex write_mutex_;  // writes never overlap, so the newest record lands last
};

}  // namespace kivo::lib
