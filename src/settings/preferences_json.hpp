/*
 * Describes each preferences type to the JSON codec with a compile-time table: enums pair a value
 * with its text, structs pair a key with a member. Decoding or encoding a StoredUserPreferences
 * walks its table and reaches the nested types through their own specialisations. That outer type
 * wraps the table-driven step with its own decode and encode, which handle the install id and the
 * profile's order. The order of a table is part of the format, since it sets the order of written
 * keys and the positions in the array form.
 */
#pragma once
// JSON form of the preferences record, both directions. Reading is strict: exact keys, unknown
// keys ignored, missing keys defaulted, any mistyped or out-of-range value fails the whole record.
// Writing puts every key in its fixed order; objects inside clientProfile are written with their
// members in ascending byte order of the keys.
#include <string>

#include "audio/audio_settings_json.hpp"
#include "settings/user_preferences.hpp"
#include "support/json_codec.hpp"

namespace kivo::user_settings {

// The free-form profile as a map: later duplicates win, members sorted by key at every level.
json::Value canonical_profile(const json::Value& v);

// Reads a record from a parsed value (the array form included).
json::Result<StoredUserPreferences> read_preferences(const json::Value& v);

std::string to_compact_json(const StoredUserPreferences& prefs);
// This is the text a save measures against its 262,144-byte limit, so indentation counts too. API
// keys are written as the record holds them; the save blanks them in a copy before calling this.
std::string to_pretty_json(const StoredUserPreferences& prefs);

}  // namespace kivo::user_settings

template <>
struct kivo::json::Codec<kivo::user_settings::OnboardingStatus>
    : kivo::audio_engine::NamedEnumCodec<kivo::user_settings::OnboardingStatus> {
  using E = kivo::user_settings::OnboardingStatus;
  static constexpr std::string_view name = "OnboardingStatus";
  // These texts are what files store. Renaming one makes a file with the old text fail to read as
  // a whole, and the load then backs it up as corrupt and starts from defaults.
  static constexpr std::array variants{std::pair{E::Pending, std::string_view("pending")},
                                       std::pair{E::Completed, std::string_view("completed")},
                                       std::pair{E::Skipped, std::string_view("skipped")}};
};

// A new channel needs its pair in this table before a record holding it can be written and read
// back.
template <>
struct kivo::json::Codec<kivo::user_settings::ReleaseChannel>
    : kivo::audio_engine::NamedEnumCodec<kivo::user_settings::ReleaseChannel> {
  using E = kivo::user_settings::ReleaseChannel;
  static constexpr std::string_view name = "ReleaseChannel";
  static constexpr std::array variants{std::pair{E::Stable, std::string_view("stable")},
                                       std::pair{E::Beta, std::string_view("beta")}};
};

// A missing onboarding object decodes to the default state and then looks like one that was
// stored. The loader therefore looks for the key in the parsed JSON, before decoding, when it
// decides whether stored API keys should mark onboarding as completed.
template <>
struct kivo::json::Codec<kivo::user_settings::OnboardingState> : kivo::json::Record<kivo::user_settings::OnboardingState> {
  using S = kivo::user_settings::OnboardingState;
  static constexpr std::string_view name = "OnboardingState";
  static constexpr auto fields = std::make_tuple(kivo::json::field("status", &S::status).defaulted(),
                                                 kivo::json::field("completedVersion", &S::completedVersion),
                                                 kivo::json::field("updatedAtMs", &S::updatedAtMs).defaulted());
};

// These counters belong to the native side, so a page that saves its whole record does not replace
// them. Each may be missing from a file on its own.
template <>
struct kivo::json::Codec<kivo::user_settings::MagicOptimizeStats>
    : kivo::json::Record<kivo::user_settings::MagicOptimizeStats> {
  using S = kivo::user_settings::MagicOptimizeStats;
  static constexpr std::string_view name = "MagicOptimizeStats";
  static constexpr auto fields = std::make_tuple(kivo::json::field("exposures", &S::exposures).defaulted(),
                                                 kivo::json::field("triggered", &S::triggered).defaulted(),
                                                 kivo::json::field("succeeded", &S::succeeded).defaulted(),
                                                 kivo::json::field("fallbackCopied", &S::fallbackCopied).defaulted(),
                                                 kivo::json::field("undone", &S::undone).defaulted(),
                                                 kivo::json::field("autoMuted", &S::autoMuted).defaulted());
};

// Defaults apply at each level: without a stats key the whole default stats are used, while a
// stats object holding only undone = 2 keeps that 2 and takes defaults for the other counters.
template <>
struct kivo::json::Codec<kivo::user_settings::MagicOptimizeSettings>
    : kivo::json::Record<kivo::user_settings::MagicOptimizeSettings> {
  using S = kivo::user_settings::MagicOptimizeSettings;
  static constexpr std::string_view name = "MagicOptimizeSettings";
  static constexpr auto fields = std::make_tuple(kivo::json::field("enabled", &S::enabled).defaulted(),
                                                 kivo::json::field("consentGranted", &S::consentGranted).defaulted(),
                                                 kivo::json::field("idleThresholdSecs", &S::idleThresholdSecs).defaulted(),
                                                 kivo::json::field("shortcut", &S::shortcut).defaulted(),
                                                 kivo::json::field("defaultRole", &S::defaultRole).defaulted(),
                                                 kivo::json::field("thinkingMode", &S::thinkingMode).defaulted(),
                                                 kivo::json::field("triageMode", &S::triageMode).defaulted(),
                                                 kivo::json::field("stats", &S::stats).defaulted());
};

// The record codec; decoding also fills a missing installClientId with a fresh id and keeps the
// profile in its canonical (sorted) form.
template <>
struct kivo::json::Codec<kivo::user_settings::StoredUserPreferences>
    : kivo::json::Record<kivo::user_settings::StoredUserPreferences> {
  using S = kivo::user_settings::StoredUserPreferences;
  using Base = kivo::json::Record<S>;
  static constexpr std::string_view name = "StoredUserPreferences";
  // With each field defaulted, an empty object decodes to a usable record, so a missing
  // schemaVersion cannot be noticed afterwards; the loader judges the version on the parsed JSON.
  // Keep installClientId tenth, because decode counts array elements to tell whether an id was
  // given.
  static constexpr auto fields = std::make_tuple(
      kivo::json::field("schemaVersion", &S::schemaVersion).defaulted(),
      kivo::json::field("autoClearOnOpen", &S::autoClearOnOpen).defaulted(),
      kivo::json::field("agentBridgeEnabled", &S::agentBridgeEnabled).defaulted(),
      kivo::json::field("autoPerchEnabled", &S::autoPerchEnabled).defaulted(),
      kivo::json::field("audio", &S::audio).defaulted(),
      kivo::json::field("magicOptimize", &S::magicOptimize).defaulted(),
      kivo::json::field("onboarding", &S::onboarding).defaulted(),
      kivo::json::field("releaseChannel", &S::releaseChannel).defaulted(),
      kivo::json::field("customUpdateEndpoint", &S::customUpdateEndpoint).defaulted(),
      kivo::json::field("installClientId", &S::installClientId).defaulted(),
      kivo::json::field("preferredRimRatios", &S::preferredRimRatios).defaulted(),
      kivo::json::field("clientProfile", &S::clientProfile).defaulted());

  // These hide the functions of the same name in Base. Calling Base directly would skip the
  // generated install id and the sorting of the profile.
  static void decode(const kivo::json::Value& v, S& out);
  static kivo::json::Value encode(const S& prefs);
};
