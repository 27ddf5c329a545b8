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

// An opening maps the panel with only the pixel at its lower right corner on the screen, at the
// screen's top left: that pixel lies in the window's transparent margin, and a window that is
// wholly off the screen counts as hidden to its page, which then neither lays out nor paints.
// (Under a window manager, which would pull it onto the screen, it is mapped in place, veiled.) It
// comes into view once its page has said it painted a frame at the window's size and neither a
// height report, a resize nor a paint came for kRevealQuiet: the panel appears once, at its final
// place and size, painted, however long its page takes (seconds on a starved machine). A page that
// never paints would show nothing anyway.
inline constexpr std::chrono::milliseconds kRevealQuiet{120};

// The page reported the panel's content height (already clamped to the panel's limits).
void note_optimizer_height_report(AppHandle& app, double height);

// Moves a panel that waits off-screen into place once its page's reports have come to rest and it
// has painted at the window's size.
void schedule_optimizer_reveal(AppHandle& app, std::chrono::milliseconds delay);

// How long an opening panel whose card runs past its window's bottom waits for the window to grow to
// the height asked for, from the page's first height report.
inline constexpr std::chrono::milliseconds kGrowthPatience{3000};

// How often a panel whose page has painted asks whether the program has drawn that frame yet.
inline constexpr std::chrono::milliseconds kDrawnPoll{10};

// The page painted a frame with its viewport this large (logical points) and, when it says, its
// card there: the panel shows once the program has drawn that card whole.
void note_optimizer_painted(AppHandle& app, platform::LogicalSize viewport, std::optional<platform::Rect> card);

// Hides the panel, tells the activity, and activates previous_app_pid.
support::Status<> hide_optimizer_and_restore_previous_app(AppHandle& app);

bool optimizer_is_visible(AppHandle& app);
bool optimizer_has_keyboard_focus(AppHandle& app);

}  // namespace kivo::lib
