/*
 * Gives the pages their commands for pinning the pet, updating its alpha mask, starting a drag and
 * handling focus around a click. The handlers work on the guarded fields of the shared state, and
 * a poisoned lock is treated by what depends on it: pinning and the mask report an error, a drag
 * start is fatal, and the click preparation skips its step.
 */
#include "app/pet/shell_commands.hpp"

#include <cstdint>
#include <vector>

#include "shell/focus_handback.hpp"
#include "audio/audio_command.hpp"
#include "support/fatal.hpp"

namespace kivo::lib {
namespace {

const std::string kPoisoned(support::kPoisonedLockText);

CommandResult set_pinned_state(AppHandle& app, const Args& args) {
  bool pinned = args.required<bool>("pinned");
  auto slot = app.state().pet_pinned.lock();
  if (slot.poisoned()) return support::fail(kPoisoned);
  *slot = pinned;
  return json::Value(pinned);
}

CommandResult update_alpha_mask(AppHandle& app, const Args& args) {
  auto rows = args.required<std::vector<std::uint32_t>>("rows");
  auto mask = app.state().alpha_mask.lock();
  if (mask.poisoned()) return support::fail(kPoisoned);
  mask->update_from_slice(rows);
  return null_result();
}

CommandResult begin_pet_drag(AppHandle& app, const Args&) {
  mark_pet_drag_activity(app, app.platform().clock().now());
  // The old state is read and the drag begun under one lock, so a repeated call during a drag
  // refreshes the time stamp but plays and announces the lift only once.
  bool already_dragging;
  {
    auto activity = app.state().activity.lock();
    if (activity.poisoned()) support::fatal("the companion activity lock is poisoned");
    already_dragging = activity->native_drag_active();
    activity->begin_native_drag();
  }
  if (!already_dragging) {
    (void)app.state().audio_tx.send(audio_engine::Cue{audio_engine::ClipCue::PetLift});
    (void)app.emit("kivo://pet-drag-motion",
                   json::Value::object({{"phase", "started"}, {"vx", 0.0}, {"vy", 0.0}, {"railSliding", false}}));
  }
  return null_result();
}

CommandResult restore_focus_after_pet_pat(AppHandle& app, const Args&) {
  // Taking the focus away from a visible panel would disturb its user, so it is kept there. A
  // missing panel or a failed visibility query counts as not shown, and the focus goes back.
  if (platform::Window* panel = app.platform().windows.window("optimizer")) {
    auto visible = panel->is_visible();
    if (visible.ok() && visible.value()) return null_result();
  }
  hand_focus_back_to_previous_app(app);
  return null_result();
}

CommandResult prepare_pet_click_interaction(AppHandle& app, const Args&) {
  record_external_pid_before_pet_interaction(app);
  auto activity = app.state().activity.lock();
  if (!activity.poisoned()) activity->pet_focused();
  return null_result();
}

}  // namespace

void mark_pet_drag_activity(AppHandle& app, support::Instant now) {
  auto slot = app.state().last_pet_drag_at.lock();
  // A poisoned slot is skipped: the drag goes on, only without its time stamp.
  if (!slot.poisoned()) *slot = now;
}

void register_shell_commands(CommandTable& table) {
  table.main("set_pinned_state", set_pinned_state);
  table.main("update_alpha_mask", update_alpha_mask);
  table.main("begin_pet_drag", begin_pet_drag);
  table.main("restore_focus_after_pet_pat", restore_focus_after_pet_pat);
  table.main("prepare_pet_click_interaction", prepare_pet_click_interaction);
}

}  // namespace kivo::lib
