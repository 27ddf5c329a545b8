/*
 * Decides whether the companion may sense the user now, from atomics that a main-thread refresh
 * fills in. check first asks request_refresh for new facts, then answers at once from those
 * already stored, so off the main thread an answer may lag behind the windows. The requested flag
 * in Facts lets one queued refresh be under way at a time, and RequestDone clears it when the
 * job's last copy is destroyed. Secure input outranks the window facts: it gives Blocked, they
 * give Paused.
 */
#include "app/loop/availability.hpp"

#include "platform/clipboard_and_front.hpp"
#include "app/windows/panel_visibility.hpp"
#include "app/windows/pet_docking.hpp"

namespace kivo::companion_activity {
namespace {

// Clears the request when the main loop has run the refresh, or dropped it unrun.
struct RequestDone {
  explicit RequestDone(std::shared_ptr<std::atomic<bool>> flag) : requested(std::move(flag)) {}
  RequestDone(const RequestDone&) = delete;
  RequestDone& operator=(const RequestDone&) = delete;
  ~RequestDone() { requested->store(false, std::memory_order_release); }
  std::shared_ptr<std::atomic<bool>> requested;
};

}  // namespace

bool AvailabilityCheck::request_refresh(lib::AppHandle& app, PetOutbox* drain) {
  std::shared_ptr<Facts> facts = facts_;
  auto refresh = [app, facts]() mutable {
    lib::SharedAppState& s = app.state();
    s.optimizer_visible.store(lib::optimizer_is_visible(app), std::memory_order_release);
    s.optimizer_focused.store(lib::optimizer_has_keyboard_focus(app), std::memory_order_release);
    s.pet_on_screen.store(lib::pet_is_on_screen(app), std::memory_order_release);
    lib::update_pet_monitor_horizontal_bounds(app);
    facts->kivo_frontmost.store(clipboard_and_front::is_kivo_frontmost_app(app.platform()), std::memory_order_release);
  };
  platform::Scheduler& scheduler = app.platform().scheduler;
  if (scheduler.on_main_thread()) {
    refresh();
    return true;
  }
  if (facts->requested.exchange(true, std::memory_order_acq_rel)) {
    // One is on its way; one left for a drain that has not come since is sent on its own.
    if (drain)
      if (auto waiting = drain->take_deferred()) return scheduler.run_on_main(std::move(waiting));
    return true;
  }
  // The aliasing pointer shares ownership of Facts while pointing at its flag, so a job that
  // outlives the AvailabilityCheck still writes to live memory.
  auto done = std::make_shared<RequestDone>(std::shared_ptr<std::atomic<bool>>(facts, &facts->requested));
  std::function<void()> job = [refresh, done]() mutable { refresh(); };
  if (!drain) return scheduler.run_on_main(std::move(job));
  // Returning here destroys the job and its RequestDone, which clears the flag, so later requests
  // are not shut out.
  if (drain->closed()) return false;
  drain->defer_to_drain(std::move(job));
  return true;
}

Availability AvailabilityCheck::check(lib::AppHandle& app, bool refresh, PetOutbox* drain) {
  // Without a main loop to ask, the answer cannot be had.
  if (refresh && !request_refresh(app, drain)) return Availability::Blocked;
  lib::SharedAppState& st = app.state();
  if (app.platform().keyboard.secure_input_enabled()) return Availability::Blocked;
  if (refresh && facts_->kivo_frontmost.load(std::memory_order_acquire)) return Availability::Paused;
  if (st.optimizer_visible.load(std::memory_order_acquire) || st.optimizer_focused.load(std::memory_order_acquire) ||
      !st.pet_on_screen.load(std::memory_order_acquire))
    return Availability::Paused;
  return Availability::Available;
}

}  // namespace kivo::companion_activity
