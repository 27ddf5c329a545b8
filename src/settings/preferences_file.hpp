#pragma once
// user_preferences.json: bounded reading with corruption backups and migration of older files,
// atomic writing with the API keys moved out into the credential store, and the two helpers that
// move keys between a client profile and an ApiCredentials value.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings/credential_store.hpp"
#include "settings/user_preferences.hpp"
#include "support/json_value.hpp"
#include "support/private_dir.hpp"
#include "support/result.hpp"

namespace kivo::user_settings {

inline constexpr std::string_view kPreferencesFileName = "user_preferences.json";
// Temporary files of a save: ".kivo-prefs-<pid>-<n>.tmp".
inline constexpr std::string_view kPreferencesTempStem = "kivo-prefs";
inline constexpr std::string_view kCorruptBackupName = "user_preferences.corrupt.bak";
inline constexpr std::string_view kLegacyBackupName = "user_preferences.v1.bak";
inline constexpr std::size_t kPreferencesSizeLimit = 262'144;
inline constexpr std::string_view kTooLargeText = "user_preferences.json exceeds 256 KB safety limit";

struct LoadedUserPreferences {
  bool existsOnDisk = false;
  StoredUserPreferences preferences;
};

// Never fails: a missing or unusable file gives the default record with existsOnDisk false, with
// the stored keys in it. A file that exists but cannot be used is kept as
// user_preferences.corrupt.bak (its text when it was read within the size bound, else the file
// itself, renamed), so the next save never destroys it. Temp files of saves that were cut short
// are cleared first. A folder that is not the user's own (support::check_own_folder) is not read
// at all: the defaults come back, without keys, and standard error says why. Files in it that are
// not the user's own are not read either (support/own_file.hpp). The folder is judged once, by
// whoever resolved it (a path is judged on the spot), for every file the load reads.
LoadedUserPreferences load_preferences_internal(const support::JudgedFolder& dir,
                                                const credential_store::KeychainUse& keychain,
                                                std::uint64_t now_ms = now_unix_ms());

// What a blank key field in a saved record means. Only a page's save of a record that was loaded
// from the file may clear a key that way (the user emptied the field); every other writer, and a
// page's first record, cannot know the stored keys, so a blank keeps them.
enum class BlankKeys { Keep, Clear };

// Sanitises, stores the keys of a model-settings object in the credential store, writes the file
// without them and returns the saved record with the keys back in memory. A key field that is
// absent keeps the stored key. Nothing is replaced until both files are written and flushed, and
// a failure to put the preferences file in place puts the previous vault back.
support::Result<StoredUserPreferences> save_preferences_internal(support::JudgedFolder dir,
                                                                 const StoredUserPreferences& record,
                                                                 const credential_store::KeychainUse& keychain,
                                                                 BlankKeys blanks = BlankKeys::Keep);

credential_store::ApiCredentials extract_profile_credentials(const json::Value& profile);
void hydrate_profile_credentials_in_memory(json::Value& profile, const credential_store::ApiCredentials& keys);

}  // namespace kivo::user_settings

namespace kivo::platform {
struct Platform;
}

namespace kivo::user_settings {

// The per-user configuration directory, judged (the user's own, or missing), or the reason it
// cannot be resolved or used.
support::Result<support::JudgedFolder> config_dir(platform::Platform& platform);

// The key store as the environment chooses it now: the OS keychain only when
// KIVO_USE_OS_KEYCHAIN is exactly "1".
credential_store::KeychainUse keychain_use(platform::Platform& platform);

}  // namespace kivo::user_settings
