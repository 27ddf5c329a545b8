#pragma once
// Touches, clicks and drags of the pet: zones, the 260 ms de-duplication per slot, the 550 ms
// suppression after a drag, combos with their cues and feedback events, and the focus hand-back.
#include <chrono>
#include <optional>
#include <string_view>

#include "shell/app_handle.hpp"
#include "app/windows/popup_anchor.hpp"
#include "support/clock.hpp"
#include "support/guarded.hpp"
#include "support/json_value.hpp"

namespace kivo::window_manager {

enum class PetTouchZone { Head = 0, Cheek = 1, Tail = 2 };

std::string_view touch_zone_name(PetTouchZone zone);

// The press position relative to the pet window's top-left corner, in logical points.
PetTouchZone classify_pet_touch_zone_logical(bool perched, double x, double y);

}  // namespace kivo::window_manager

namespace kivo::lib {

using window_manager::PetTouchZone;

inline constexpr std::chrono::milliseconds kDedupWindow{260};
inline constexpr std::chrono::milliseconds kDragSuppression{550};

// Stores now and succeeds when the slot is empty or its instant is at least 260 ms old; a refused
// claim leaves the slot as it was. An unusable slot refuses.
bool try_claim_dedup_slot(support::Guarded<std::optional<support::Instant>>& slot, support::Instant now);

bool is_pet_click_suppressed_by_recent_drag(SharedAppState& state, support::Instant now);

// "tail" and "cheek" (after trimming) name those zones; anything else is the head.
PetTouchZone pet_touch_zone_from_text(std::optional<std::string_view> zone);

// True when the touch was accepted: cue, "kivo://pet-touch-feedback", on the head without a combo
// also "kivo://pet-pat-feedback", then focus back to the previous application unless the panel
// is shown.
bool dispatch_deduped_pet_touch(AppHandle& app, PetTouchZone zone);

// The panel's placement, or none when the click was dropped or the panel could not open.
std::optional<window_manager::PopupPlacement> dispatch_deduped_pet_click_open_optimizer(AppHandle& app);

// A drag that ended without the pointer arbiter: records it and, when a native drag was in
// progress, lands the pet.
void notify_user_dragged_pet(AppHandle& app);

}  // namespace kivo::lib
