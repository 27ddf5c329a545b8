/*
 * Saves which application was in front before a pet interaction and later reads that id back to
 * activate it. The id travels through previous_app_pid in the shared state, with the activity's
 * last external id as the fallback on both the storing and the reading side.
 */
#include "shell/focus_handback.hpp"

namespace kivo::lib {

void record_external_pid_before_pet_interaction(AppHandle& app) {
  auto& platform = app.platform();
  std::optional<std::int32_t> pid;
  auto front = platform.workspace.frontmost_pid();
  if (front && *front > 0 && *front != platform.process.pid()) {
    pid = *front;
  } else {
    auto activity = app.state().activity.lock();
    if (!activity.poisoned()) pid = activity->last_external_pid;
  }
  // With no candidate the slot keeps its earlier value instead of being cleared.
  if (!pid) return;
  auto slot = app.state().previous_app_pid.lock();
  if (!slot.poisoned()) *slot = pid;
}

std::optional<std::int32_t> recorded_external_pid(AppHandle& app) {
  SharedAppState& state = app.state();
  std::optional<std::int32_t> pid;
  {
    // This lock ends with its block, so it is never held together with the activity lock below.
    auto previous = state.previous_app_pid.lock();
    if (!previous.poisoned()) pid = *previous;
  }
  if (!pid) {
    auto activity = state.activity.lock();
    if (!activity.poisoned()) pid = activity->last_external_pid;
  }
  return pid;
}

void hand_focus_back_to_previous_app(AppHandle& app) {
  app.state().pet_focused.store(false, std::memory_order_release);
  activate_app(app, recorded_external_pid(app));
}

void activate_app(AppHandle& app, std::optional<std::int32_t> pid) {
  if (!pid || *pid <= 0) return;
  app.platform().workspace.activate(*pid);
}

}  // namespace kivo::lib
