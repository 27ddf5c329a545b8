#pragma once
// Perching's share of the stored preferences: the auto-perch switch and the per-application rim
// positions, each committed as a change of its own field only.
#include <functional>
#include <map>
#include <string>

#include "shell/app_handle.hpp"

namespace kivo::lib {

// The stored auto-perch switch and rim positions reach the perch controller (setup, and a page's
// save that wrote the switch). Switching off ends a perch; an empty map changes nothing.
void apply_perch_preferences(AppHandle& app, const user_settings::StoredUserPreferences& prefs);

// Replaces the stored rim positions (already the most recently used ones) in the background.
void persist_preferred_rim_ratios_async(AppHandle& app, std::map<std::string, double> ratios);
// Switches auto-perch: `switch_now` (the perch controller) at once, then the stored switch, saved
// before this returns and announced to the pages. Calls take turns, so the controller and the file
// end on the same, last value; a failed save leaves the controller switched.
void persist_auto_perch_enabled(AppHandle& app, bool enabled, const std::function<void()>& switch_now = {});

}  // namespace kivo::lib
