/*
 * Collapses a burst of saves into one file write. save() records the newest bounds and deadline,
 * fire() re-arms its timer until that deadline has passed, and the blocking pool then writes.
 * mutex_ guards the pending state and write_mutex_ the file, while the shared generation number
 * tells whether a record is still the newest.
 */
#include "shell/bounds_writer.hpp"

#include "shell/optimizer_bounds_file.hpp"

namespace kivo::lib {

void BoundsWriter::save(platform::Scheduler& scheduler, std::filesystem::path path, const OptimizerWindowBounds& bounds) {
  std::uint64_t generation = generation_->fetch_add(1) + 1;
  bool need_timer;
  {
    std::lock_guard<std::mutex> g(mutex_);
    pending_ = Pending{std::move(path), bounds, generation};
    due_ = scheduler.clock().now() + kBoundsSaveDelay;
    // With a timer running, a save just moves the deadline. For saves at 0 and 200 ms, the timer
    // fires at 300, sees 500 and waits another 200.
    need_timer = !armed_;
    armed_ = true;
  }
  if (need_timer) arm(scheduler, kBoundsSaveDelay);
}

void BoundsWriter::flush() {
  std::optional<Pending> ready;
  {
    std::lock_guard<std::mutex> g(mutex_);
    ready = std::move(pending_);
    pending_.reset();  // a timer still armed finds nothing to write
  }
  // Taken even with nothing pending, which is what makes flush() wait for a running write.
  std::lock_guard<std::mutex> g(write_mutex_);
  if (ready && generation_->load(std::memory_order_acquire) == ready->generation)
    (void)write_bounds_file(ready->path, ready->bounds);
}

void BoundsWriter::arm(platform::Scheduler& scheduler, std::chrono::nanoseconds delay) {
  // The weak reference lets the writer die before its timer; the scheduler is held by plain
  // pointer and must outlive it.
  std::weak_ptr<BoundsWriter> self = weak_from_this();
  platform::Scheduler* sched = &scheduler;
  scheduler.run_on_main_after(delay, [self, sched] {
    if (auto writer = self.lock()) writer->fire(*sched);
  });
}

void BoundsWriter::fire(platform::Scheduler& scheduler) {
  std::optional<Pending> ready;
  std::chrono::nanoseconds wait{0};
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto now = scheduler.clock().now();
    if (now < due_) {
      // armed_ stays true here, so a save arriving before the re-arm starts no second timer.
      wait = due_ - now;
    } else {
      ready = std::move(pending_);
      pending_.reset();
      armed_ = false;
    }
  }
  if (!ready) {
    // No record and no wait means flush() already took it.
    if (wait.count() > 0) arm(scheduler, wait);
    return;
  }
  std::weak_ptr<BoundsWriter> self = weak_from_this();
  scheduler.spawn_blocking([self, item = std::move(*ready)] {
    auto writer = self.lock();
    if (!writer) return;
    std::lock_guard<std::mutex> g(writer->write_mutex_);
    // A later save overtook this one while it waited for the pool: that one writes.
    if (writer->generation_->load(std::memory_order_acquire) != item.generation) return;
    (void)write_bounds_file(item.path, item.bounds);  // failures wait for the next save
  });
}

}  // namespace kivo::lib
