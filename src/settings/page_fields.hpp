#pragma once
// The fields of the preferences record a page may change, by the names the pages use for them:
// a top-level key ("autoClearOnOpen", "releaseChannel", "onboarding"), a member of the sound or
// magic settings ("audio.typingVolume", "magicOptimize.consentGranted") or a member of the client
// profile the pages edit ("clientProfile.locale", "clientProfile.modelSettings.customBaseUrl").
// "clientProfile" names the whole profile (a page's first record). The install id, the rim
// positions, the schema version and the magic statistics belong to the native side.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/user_preferences.hpp"
#include "support/result.hpp"

namespace kivo::user_settings {

// Every name a page may list, in the record's order.
std::vector<std::string_view> page_field_names();

// Fails with a text naming the first name that is not a page field.
support::Status<> check_page_fields(std::span<const std::string> names);
// Copies the named fields of `from` into `to`; names that are not page fields are skipped. A named
// profile member that `from` lacks is removed from `to` (a removed API key keeps the stored key).
void copy_page_fields(StoredUserPreferences& to, const StoredUserPreferences& from, std::span<const std::string> names);

}  // namespace kivo::user_settings
