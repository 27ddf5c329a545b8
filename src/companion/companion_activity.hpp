#pragma once
// The companion's shared state, held behind the activity lock of the shared application state:
// the perch controller, the keystroke sensor, the pet mailbox, the bookkeeping of samples and
// strikes, the enabled and sensing switches, and the generation that tells holders of in-flight
// work whether it is still valid. Every method runs with the activity lock held.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "companion/input_sensor.hpp"
#include "companion/perch_hooks.hpp"
#include "companion/pet_outbox.hpp"
#include "support/clock.hpp"

namespace kivo::companion_activity {

struct DropPosition {
  double x = 0;
  double y = 0;
};

// (process id present, process id, window present, window number) of the foreground target.
struct ForegroundIdentity {
  std::optional<std::int32_t> pid;
  std::optional<std::uint32_t> window;
  bool operator==(const ForegroundIdentity&) const = default;
};

inline constexpr std::uint32_t kMaxPendingKeys = 12;

class CompanionActivity {
 public:
  // A new state (companion off, not sensing, the stand-in perch controller) and a second handle
  // of its mailbox for the activity loop.
  static std::pair<CompanionActivity, std::shared_ptr<PetOutbox>> create(support::Clock& clock);

  CompanionActivity(CompanionActivity&&) noexcept = default;
  CompanionActivity& operator=(CompanionActivity&&) noexcept = default;

  // Window perching replaces the stand-in controller.
  void install_perch(std::unique_ptr<PerchHooks> perch) { perch_ = std::move(perch); }
  PerchHooks& perch() { return *perch_; }
  const PerchHooks& perch() const { return *perch_; }
  void swap_perch(std::unique_ptr<PerchHooks> copy) { perch_ = std::move(copy); }

  input_sensor::KeystrokeSensor& sensor() { return sensor_; }
  const input_sensor::KeystrokeSensor& sensor() const { return sensor_; }
  const std::shared_ptr<PetOutbox>& outbox() const { return outbox_; }
  support::Clock& clock() const { return *clock_; }

  bool companion_enabled() const { return enabled_; }
  // Setup stores the loaded switch directly: no generation change, no interrupt.
  void store_companion_enabled(bool enabled) { enabled_ = enabled; }
  bool sensing_active() const { return sensing_; }
  // A clipboard write of this program's own: the next clipboard change is not the user's copy.
  void mark_self_copy(support::Instant now) {
    if (sensing_) sensor_.mark_self_copy(now);
  }
  bool native_drag_active() const { return perch_->dragging(); }

  std::uint64_t generation() const { return generation_->load(); }
  const GenerationHandle& generation_counter() const { return generation_; }
  void bump_generation() { generation_->fetch_add(1); }

  // generation + 1, reset_sensing, and the mailbox interrupt with the reason.
  void interrupt(std::string_view reason);
  // Sensing off with a fresh sensor; the perch observation is forgotten. No generation change.
  void reset_sensing(support::Instant now);
  // The loop's first available tick: sensing on with a fresh sensor.
  void start_sensing(support::Instant now);
  void pause_sensing_for_optimizer(support::Instant now);
  void set_preference(bool enabled);
  void send_snapshot();
  // The snapshot the pages get: the sensor's while sensing, else the all-zero one.
  input_sensor::ActivitySnapshot current_snapshot() const;
  void pet_focused();
  void begin_native_drag();
  void finish_drag(std::optional<DropPosition> drop);
  DragReleaseResult release_native_drag(support::Instant now, double x, double y);

  // The panel's life: opened, focused, hidden.
  void pause_for_optimizer_open(support::Instant now);
  void pause_for_optimizer_focus(support::Instant now);
  void resume_after_optimizer_hide(support::Instant now);

  // The sensor's perching flag follows (perched and sensing).
  void sync_perching_flag(support::Instant now);

  // Pulses reported by the pages, at most 12 pending.
  void add_page_pulses(std::uint32_t count);
  std::uint32_t take_page_pulses();
  void add_keys_since_sample(std::uint32_t count);

  std::optional<std::int32_t> last_foreground_pid;
  std::optional<std::int32_t> last_external_pid;
  std::optional<ForegroundIdentity> foreground_identity;
  support::Instant sample_started_at;
  std::uint64_t sample_seq = 0;
  std::uint32_t keys_since_sample = 0;
  std::uint64_t strike_seq = 0;
  bool strike_since_sample = false;

 private:
  CompanionActivity(support::Clock& clock, std::shared_ptr<PetOutbox> outbox);
  void clear_sensing(support::Instant now);
  std::uint64_t observed_at_ms() const;

  support::Clock* clock_;
  std::unique_ptr<PerchHooks> perch_;
  input_sensor::KeystrokeSensor sensor_;
  GenerationHandle generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<PetOutbox> outbox_;
  std::uint32_t page_pulses_ = 0;
  bool enabled_ = false;
  bool sensing_ = false;
};

}  // namespace kivo::companion_activity
