#pragma once
// Control around a cast: the privacy consent, undo of the last cast, muting the offer for one
// application, and what a click on the pet's magic bubble does.
#include <optional>
#include <string>
#include <variant>

#include "magic/magic_host.hpp"
#include "settings/user_preferences.hpp"
#include "support/result.hpp"

namespace kivo::lib {

support::Result<user_settings::StoredUserPreferences> confirm_magic_privacy_consent_internal(MagicHost& host,
                                                                                           bool granted);
// True when something was restored (in place or on the clipboard), false when nothing to undo;
// a message when the clipboard write failed (the record is kept for another try).
support::Result<bool> undo_last_magic_optimization_internal(MagicHost& host);
void mute_magic_for_current_app(MagicHost& host, const std::optional<std::string>& app_name);
void handle_magic_bubble_click(const MagicHostPtr& host_ptr);

}  // namespace kivo::lib
