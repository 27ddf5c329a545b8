/*
 * Turns window events into shared state, sorted by window label and then by kind. Pet moves update
 * the stored position and bring along a panel the user has not customized; focus changes update
 * the flags and notify the companion activity. Panel moves and resizes are compared with the last
 * recorded frame, and a difference is stored as the user's own layout, saved and announced to the
 * page. Guard flags set while the program moves a window itself keep those changes from being
 * taken for the user's.
 */
#include "app/windows/window_events.hpp"

#include <algorithm>

#include "shell/focus_handback.hpp"
#include "shell/optimizer_bounds_file.hpp"
#include "app/windows/panel_placement.hpp"
#include "app/windows/panel_visibility.hpp"
#include "app/windows/pet_docking.hpp"
#include "shell/window_units.hpp"
#include "support/fatal.hpp"

namespace kivo::lib {
namespace {

using Kind = platform::WindowEvent::Kind;

void pet_moved(AppHandle& app) {
  SharedAppState& st = app.state();
  // Set by apply_pet_logical_position, which has already stored the position and moves the panel
  // itself.
  if (st.pet_move_guard.load(std::memory_order_acquire)) return;
  if (auto pos = pet_logical_position(app)) {
    auto slot = st.pet_logical_pos.lock();
    if (!slot.poisoned()) *slot = LogicalPos{pos->first, pos->second};
  }
  {
    auto bounds = st.optimizer_bounds.lock();
    // A customized panel stays where the user put it.
    if (!bounds.poisoned() && bounds->customized) return;
  }
  if (window_reports_visible(app.platform().windows.window("optimizer"))) (void)sync_optimizer_position_to_pet(app);
}

void pet_focus(AppHandle& app, bool focused) {
  app.state().pet_focused.store(focused, std::memory_order_release);
  // Losing focus only clears the flag.
  if (!focused) return;
  record_external_pid_before_pet_interaction(app);
  auto activity = app.state().activity.lock();
  if (!activity.poisoned()) activity->pet_focused();
}

void panel_focus(AppHandle& app, bool focused) {
  SharedAppState& st = app.state();
  // X delivers the focus-in of a key grab's end late: closing the panel by its shortcut hides it
  // first and hears the focus come back after. A hidden panel is not in use and pauses nothing.
  if (focused && !window_reports_visible(app.platform().windows.window("optimizer"))) return;
  // Focus loss gets here even for a hidden panel, so the flag cannot stay set after closing.
  st.optimizer_focused.store(focused, std::memory_order_release);
  if (!focused) return;
  st.optimizer_visible.store(true, std::memory_order_release);
  auto activity = st.activity.lock();
  // A poisoned lock is fatal here, unlike in pet_focus, which skips the notice.
  if (activity.poisoned()) support::fatal("the companion activity lock is poisoned");
  activity->pause_for_optimizer_focus(app.platform().clock().now());
}

void panel_moved_or_resized(AppHandle& app, Kind kind) {
  SharedAppState& st = app.state();
  // Frames applied under this guard are the program's own and must not mark the panel as
  // customized.
  if (st.optimizer_frame_guard.load(std::memory_order_acquire)) return;
  // The opening's off-screen frame is the program's own, not the user's. The reveal waits until the
  // server has resized the window and the page has had time to paint at that size.
  if (st.optimizer_reveal_pending.load(std::memory_order_acquire)) {
    if (kind == Kind::Resized) schedule_optimizer_reveal(app, kRevealQuiet);
    return;
  }
  platform::Window* panel = app.platform().windows.window("optimizer");
  if (!window_reports_visible(panel)) return;
  auto pos = panel->outer_position();
  auto size = panel->outer_size();
  auto k = panel->scale_factor();
  if (!pos.ok() || !size.ok() || !k.ok()) return;
  const double scale = window_manager::usable_scale(k.value());
  // Sizes are compared in whole points: at scale 1.5, 618 px count as 412.
  const WholeSize logical_size{window_manager::round_u32(size->width / scale),
                               window_manager::round_u32(size->height / scale)};
  const platform::LogicalPoint logical = physical_to_logical_on_monitors(*panel, pos->x, pos->y);
  {
    // Recorded even when the comparison below finds no change.
    auto frame = st.optimizer_logical_frame.lock();
    if (!frame.poisoned())
      *frame = LogicalFrame{logical.x, logical.y, static_cast<double>(logical_size.width),
                            static_cast<double>(logical_size.height)};
  }

  bool changed = false;
  bool manual;
  {
    auto bounds = st.optimizer_bounds.lock();
    if (bounds.poisoned()) return;
    if (kind == Kind::Resized) {
      auto previous = bounds->last_size;
      bounds->last_size = logical_size;
      // The first resize after a reset has nothing to compare with and only sets the baseline.
      // Later, 412 by 600 becoming 412 by 640 marks the height as manual, while a change of width
      // alone leaves that mark as it was.
      if (previous) {
        bounds->manual_height = bounds->manual_height || logical_size.height != previous->height;
        changed = logical_size != *previous;
      }
    } else {
      // Positions are compared in device pixels, exactly as the window reports them.
      auto previous = bounds->last_position;
      bounds->last_position = pos.value();
      changed = previous && pos.value() != *previous;
    }
    // From here on the panel no longer follows the pet, until a reset clears the mark.
    if (changed) {
      bounds->x = logical.x;
      bounds->y = logical.y;
      bounds->width = std::max(static_cast<double>(logical_size.width), kPanelMinWidth);
      bounds->customized = true;
    }
    // Copied out so that the page can be told after the lock is released.
    manual = bounds->manual_height;
  }
  // Repeated events with the same frame stop here and cause no disk write.
  if (!changed) return;
  save_optimizer_bounds_to_disk(app);
  (void)app.emit("kivo://optimizer-manual-height", json::Value(manual));
  (void)app.emit("kivo://popup-placement", window_manager::to_json({true, "none", pos->x, pos->y}));
}

}  // namespace

void handle_window_event(AppHandle& app, const platform::WindowEvent& event) {
  if (event.label == "pet") {
    if (event.kind == Kind::Moved) pet_moved(app);
    if (event.kind == Kind::Focused) pet_focus(app, event.focused);
  } else if (event.label == "optimizer") {
    // Every kind but Focused goes to the frame handler, which treats anything other than Resized
    // as a move.
    if (event.kind == Kind::Focused) panel_focus(app, event.focused);
    else panel_moved_or_resized(app, event.kind);
  }
}

void install_window_event_handler(AppHandle& app) {
  // The handler keeps this pointer, so app must outlive the window registry's use of it.
  AppHandle* handle = &app;
  app.platform().windows.set_event_handler([handle](const platform::WindowEvent& event) {
    handle_window_event(*handle, event);
  });
}

}  // namespace kivo::lib
