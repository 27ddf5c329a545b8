#pragma once
// Opening, bringing forward and closing the optimizer panel, with the focus hand-back to the
// application the user came from.
#include <chrono>
#include <optional>

#include "shell/app_handle.hpp"
#include "app/windows/panel_placement.hpp"

namespace kivo::lib {

// force_open: absent toggles, true opens (or brings forward), false closes.
PlacementResult toggle_optimizer_window_internal(AppHandle& app, std::optional<bool> force_open);

// The page's height reports this soon after the first one of an opening give the height the next
// opening starts at.
inline constexpr std::chrono::milliseconds kOpeningSettle{500};

// The page reported the panel's content height (already clamped to the panel's limits).
void note_optimizer_height_report(AppHandle& app, double height);

// Hides the panel, tells the activity, and activates previous_app_pid.
support::Status<> hide_optimizer_and_restore_previous_app(AppHandle& app);

bool optimizer_is_visible(AppHandle& app);
bool optimizer_has_keyboard_focus(AppHandle& app);

}  // namespace kivo::lib
