#pragma once
// Bodies of the preference and onboarding commands. They work on the shared preferences record
// and its persisted flag; what a save must tell the rest of the program (sound, perching,
// shortcuts, the magic optimizer) comes in as callbacks, so this library needs no app shell.
// Every save goes through commit_preferences (preferences_store.hpp), so a command changes only
// the fields it owns, on top of whatever the other writers saved before it.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/preferences_file.hpp"
#include "settings/preferences_store.hpp"
#include "settings/user_preferences.hpp"
#include "support/guarded.hpp"
#include "support/json_value.hpp"

namespace kivo::platform {
struct Platform;
}

namespace kivo::user_settings {

inline constexpr std::string_view kPreferencesUpdatedEvent = "kivo://user-preferences-updated";

struct PreferencesHost {
  platform::Platform* platform = nullptr;  // configuration directory, keychain switch, clock
  support::Guarded<StoredUserPreferences>* preferences = nullptr;
  std::atomic<bool>* prefs_persisted = nullptr;
  std::mutex* writer = nullptr;  // the writer lock every saver of the record takes
  // Sends the (volume-sanitised) settings to the audio thread without waiting.
  std::function<void(const audio_engine::AudioSettings&)> send_audio_settings;
  // A page save that wrote the auto-perch switch: hand it and the rim ratios to the perch
  // controller under the activity lock.
  std::function<void(const StoredUserPreferences&)> apply_to_activity;
  // A page save, after the record is stored: shortcuts, magic optimizer phase and state event.
  std::function<void(const StoredUserPreferences&)> apply_after_store;
  std::function<void(std::string_view event, const json::Value& payload)> emit;
};

PreferencesSlot slot_of(const PreferencesHost& host);

support::Result<LoadedUserPreferences> get_user_preferences(const PreferencesHost& host);
// With `changed` (the page field names of page_fields.hpp the page edited), only those fields of
// the page's record are taken; every other field stays as stored, whoever wrote it last. Without
// it the page's whole record replaces the stored one, except for the native side's own fields (the
// install id, the rim ratios, the magic statistics) and an onboarding state the page never set.
// `if_absent`: the page's first record, made when loading found no file. Once any writer has
// stored a record (another page's first record, the user's save), that record stands and comes back.
support::Result<StoredUserPreferences> save_user_preferences(const PreferencesHost& host,
                                                             StoredUserPreferences incoming,
                                                             std::optional<std::vector<std::string>> changed = {},
                                                             bool if_absent = false);
// Never fails: a poisoned lock answers the default state.
OnboardingState get_onboarding_state(const PreferencesHost& host);
support::Result<OnboardingState> set_onboarding_status(const PreferencesHost& host, std::string_view status);
// Saves the channel; the caller answers with the update configuration that now reads it.
support::Result<StoredUserPreferences> set_release_channel(const PreferencesHost& host, std::string_view channel);

}  // namespace kivo::user_settings
