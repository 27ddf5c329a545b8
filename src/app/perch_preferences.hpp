#pragma once
// Perching's share of the stored preferences: the auto-perch switch and the per-application rim
// positions. Saves run in the background through one saver that writes only the newest record.
#include <map>
#include <string>

#include "app/app_handle.hpp"

namespace kivo::lib {

// The stored auto-perch switch and rim positions reach the perch controller (setup, and every
// save of the whole record by a page). Switching off ends a perch; an empty map changes nothing.
void apply_perch_preferences(AppHandle& app, const user_settings::StoredUserPreferences& prefs);

// Replaces the stored rim positions (already the most recently used ones) and saves them.
void persist_preferred_rim_ratios_async(AppHandle& app, std::map<std::string, double> ratios);
// Stores the auto-perch switch and saves it.
void persist_auto_perch_enabled(AppHandle& app, bool enabled);

}  // namespace kivo::lib
