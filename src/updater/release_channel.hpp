#pragma once
// The update channel a user follows: the preferences' own type, written and read as "stable" or
// "beta".
#include <string_view>

#include "settings/preferences_json.hpp"
#include "settings/user_preferences.hpp"

namespace kivo::app_updater {

using ReleaseChannel = user_settings::ReleaseChannel;

inline std::string_view channel_name(ReleaseChannel c) { return user_settings::name_of(c); }

}  // namespace kivo::app_updater
