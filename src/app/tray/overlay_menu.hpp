#pragma once
// The persona and tempo submenus as both the tray and the quick menu show them, built from the
// overlay summary.
#include <cstdint>
#include <vector>

#include "platform/tray.hpp"
#include "settings/companion_overlay.hpp"

namespace kivo::lib {

// The one-hour mute is in force while its deadline lies strictly ahead.
bool mute_active(const companion_config::QuickOverlaySummary& summary, std::int64_t now_ms);

// The persona submenu and the tempo submenu (three modes, a separator, the mute entry).
std::vector<platform::MenuItem> overlay_submenus(const companion_config::QuickOverlaySummary& summary, bool muted,
                                                 bool english);

}  // namespace kivo::lib
