/*
 * Decides whether sensing may run, by one of two paths. The cheap path reads stored atomics on the
 * calling thread; a refresh asks for the window facts on the main thread and stores them for later
 * cheap calls. Both test secure input before the pause reasons, so Blocked wins over Paused.
 */
#include "companion/loop/availability.hpp"

#include "app/macos_native.hpp"
#include "app/panel_visibility.hpp"
#include "app/pet_docking.hpp"
#include "companion/loop/main_thread_call.hpp"

namespace kivo::companion_activity {

Availability availability(lib::AppHandle& app, const PetOutbox& stop, bool refresh) {
  lib::SharedAppState& st = app.state();
  if (!refresh) {
    if (app.platform().keyboard.secure_input_enabled()) return Availability::Blocked;
    if (st.optimizer_visible.load(std::memory_order_acquire) || st.optimizer_focused.load(std::memory_order_acquire) ||
        !st.pet_on_screen.load(std::memory_order_acquire))
      return Availability::Paused;
    return Availability::Available;
  }
  auto answer = call_on_main_thread<Availability>(app, stop, [app]() mutable {
    lib::SharedAppState& s = app.state();
    const bool visible = lib::optimizer_is_visible(app);
    const bool focused = lib::optimizer_has_keyboard_focus(app);
    const bool frontmost = macos_native::is_kivo_frontmost_app(app.platform());
    const bool on_screen = lib::pet_is_on_screen(app);
    lib::update_pet_monitor_horizontal_bounds(app);
    s.optimizer_visible.store(visible, std::memory_order_release);
    s.optimizer_focused.store(focused, std::memory_order_release);
    s.pet_on_screen.store(on_screen, std::memory_order_release);
    if (app.platform().keyboard.secure_input_enabled()) return Availability::Blocked;
    // The frontmost test has no atomic behind it, so only a refresh can pause for it.
    if (frontmost || visible || focused || !on_screen) return Availability::Paused;
    return Availability::Available;
  });
  // No answer from the main thread counts as Blocked, the strictest value.
  return answer.value_or(Availability::Blocked);
}

}  // namespace kivo::companion_activity
