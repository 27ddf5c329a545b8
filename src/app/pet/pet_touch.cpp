/*
 * Turns presses and drags on the pet into sound cues, page events and window actions. A touch or
 * an opening click first passes the drag check, then claims its own time slot, and is dropped if
 * either refuses. The end of a drag stamps last_pet_drag_at, which the drag check reads, so that
 * letting go of the pet does not count as a click. The guarded fields of SharedAppState used here
 * are locked one after another, not nested.
 */
#include "app/pet/pet_touch.hpp"

#include "shell/focus_handback.hpp"
#include "app/pet/shell_commands.hpp"
#include "app/windows/panel_visibility.hpp"
#include "app/windows/pet_docking.hpp"
#include "audio/audio_command.hpp"
#include "support/fatal.hpp"
#include "support/unicode.hpp"

namespace kivo::window_manager {

std::string_view touch_zone_name(PetTouchZone zone) {
  switch (zone) {
    case PetTouchZone::Cheek:
      return "cheek";
    case PetTouchZone::Tail:
      return "tail";
    case PetTouchZone::Head:
      break;
  }
  return "head";
}

// The tail box is tested first because it overlaps the cheek's range of y. Unperched, (40, 120) is
// the tail and (80, 120) the cheek, since 120 > 98; perched, (80, 120) is still the head, since
// the cheek starts below 136.
PetTouchZone classify_pet_touch_zone_logical(bool perched, double x, double y) {
  // The perched pose sits lower and more compact on the rim of a text field.
  const double tail_right = perched ? 64 : 66;
  const double tail_top = perched ? 112 : 96;
  const double tail_bottom = perched ? 179 : 188;
  const double cheek_below = perched ? 136 : 98;
  if (x >= 18 && x < tail_right && y >= tail_top && y <= tail_bottom) return PetTouchZone::Tail;
  if (y > cheek_below) return PetTouchZone::Cheek;
  return PetTouchZone::Head;
}

}  // namespace kivo::window_manager

namespace kivo::lib {
namespace {

audio_engine::ClipCue touch_cue(PetTouchZone zone, bool combo) {
  // A combo outranks the zone: one completed on the tail plays PetCombo, not PetTail.
  if (combo) return audio_engine::ClipCue::PetCombo;
  switch (zone) {
    case PetTouchZone::Cheek:
      return audio_engine::ClipCue::PetPoke;
    case PetTouchZone::Tail:
      return audio_engine::ClipCue::PetTail;
    case PetTouchZone::Head:
      break;
  }
  return audio_engine::ClipCue::PetPat;
}

}  // namespace

// The check and the store happen under one lock, so two callers cannot both claim the same window.
// With claims at 0, 200 and 300 ms the second is refused and the third succeeds, because the age
// is counted from the last accepted claim.
bool try_claim_dedup_slot(support::Guarded<std::optional<support::Instant>>& slot, support::Instant now) {
  auto held = slot.lock();
  if (held.poisoned()) return false;
  if (*held && support::elapsed_between(**held, now) < kDedupWindow) return false;
  *held = now;
  return true;
}

bool is_pet_click_suppressed_by_recent_drag(SharedAppState& state, support::Instant now) {
  {
    auto activity = state.activity.lock();
    // A poisoned activity lock does not decide the matter; the time stamp below is still asked.
    if (!activity.poisoned() && activity->native_drag_active()) return true;
  }
  auto last = state.last_pet_drag_at.lock();
  if (last.poisoned() || !*last) return false;
  return support::elapsed_between(**last, now) < kDragSuppression;
}

PetTouchZone pet_touch_zone_from_text(std::optional<std::string_view> zone) {
  if (!zone) return PetTouchZone::Head;
  const std::string_view trimmed = support::trim_white_space(*zone);
  if (trimmed == "tail") return PetTouchZone::Tail;
  if (trimmed == "cheek") return PetTouchZone::Cheek;
  return PetTouchZone::Head;
}

bool dispatch_deduped_pet_touch(AppHandle& app, PetTouchZone zone) {
  SharedAppState& state = app.state();
  auto& clock = app.platform().clock();
  if (is_pet_click_suppressed_by_recent_drag(state, clock.now())) return false;
  // Claimed after the drag check, so a press dropped for a drag does not use up the slot.
  if (!try_claim_dedup_slot(state.pet_touch_slot, clock.now())) return false;

  std::uint8_t count = 1;
  bool combo = false;
  {
    auto tracker = state.touch_combo.lock();
    // With a poisoned tracker the touch goes on as a single hit: count 1, no combo.
    if (!tracker.poisoned()) std::tie(count, combo) = tracker->record_hit(clock.now());
  }
  (void)state.audio_tx.send(audio_engine::Cue{touch_cue(zone, combo)});
  (void)app.emit("kivo://pet-touch-feedback",
                 json::Value::object({{"zone", window_manager::touch_zone_name(zone)},
                                      {"comboCount", static_cast<unsigned>(count)},
                                      {"comboTriggered", combo}}));
  if (zone == PetTouchZone::Head && !combo) (void)app.emit("kivo://pet-pat-feedback", json::Value());

  if (state.optimizer_visible.load(std::memory_order_acquire)) return true;
  hand_focus_back_to_previous_app(app);
  return true;
}

std::optional<window_manager::PopupPlacement> dispatch_deduped_pet_click_open_optimizer(AppHandle& app) {
  SharedAppState& state = app.state();
  auto& clock = app.platform().clock();
  if (is_pet_click_suppressed_by_recent_drag(state, clock.now())) return std::nullopt;
  if (!try_claim_dedup_slot(state.pet_open_click_slot, clock.now())) return std::nullopt;
  auto placement = toggle_optimizer_window_internal(app, true);
  // The slot stays claimed when the toggle fails, so another click within 260 ms is dropped too.
  if (!placement.ok()) return std::nullopt;
  return std::move(placement.value());
}

void notify_user_dragged_pet(AppHandle& app) {
  SharedAppState& state = app.state();
  // Stamped before finish_drag, so a click arriving in between is held back by the native drag or
  // by the stamp.
  mark_pet_drag_activity(app, app.platform().clock().now());
  auto position = pet_logical_position(app);
  if (position) {
    auto stored = state.pet_logical_pos.lock();
    if (!stored.poisoned()) *stored = LogicalPos{position->first, position->second};
  }
  bool was_dragging;
  {
    auto activity = state.activity.lock();
    if (activity.poisoned()) support::fatal("the companion activity lock is poisoned");
    // Read before finish_drag under the same lock, so it tells the state in which the drag ended.
    // Without a native drag the position is still recorded, but no landing is played or announced.
    was_dragging = activity->native_drag_active();
    std::optional<companion_activity::DropPosition> drop;
    if (position) drop = companion_activity::DropPosition{position->first, position->second};
    activity->finish_drag(drop);
  }
  if (!was_dragging) return;
  (void)state.audio_tx.send(audio_engine::Cue{audio_engine::ClipCue::PetLand});
  (void)app.emit("kivo://pet-drag-motion",
                 json::Value::object({{"phase", "landed"}, {"vx", 0.0}, {"vy", 0.0}, {"railSliding", false}}));
}

}  // namespace kivo::lib
