#pragma once
// The stored user preferences record: its nested records, defaults, the install client id, the
// normalisation applied on every load and save, and the lenient channel-name reading.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_settings.hpp"
#include "support/json_value.hpp"

namespace kivo::user_settings {

inline constexpr std::uint32_t kSchemaVersion = 2;
// Stamped into the onboarding state when it is completed or skipped.
inline constexpr std::string_view kCompletedVersion = "2.1.7";

enum class OnboardingStatus { Pending, Completed, Skipped };
enum class ReleaseChannel { Stable, Beta };

struct OnboardingState {
  OnboardingStatus status = OnboardingStatus::Pending;
  std::optional<std::string> completedVersion;
  std::uint64_t updatedAtMs = 0;
  bool operator==(const OnboardingState&) const = default;
};

struct MagicOptimizeStats {
  std::uint64_t exposures = 0;
  std::uint64_t triggered = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t fallbackCopied = 0;
  std::uint64_t undone = 0;
  std::uint64_t autoMuted = 0;
  bool operator==(const MagicOptimizeStats&) const = default;
};

struct MagicOptimizeSettings {
  bool enabled = true;
  bool consentGranted = false;
  std::uint8_t idleThresholdSecs = 10;
  std::string shortcut = "Alt+E";
  std::string defaultRole = "auto";
  std::string thinkingMode = "auto";
  std::string triageMode = "auto";
  MagicOptimizeStats stats;
  bool operator==(const MagicOptimizeSettings&) const = default;
};

struct StoredUserPreferences {
  std::uint32_t schemaVersion = kSchemaVersion;
  bool autoClearOnOpen = true;
  bool agentBridgeEnabled = true;
  bool autoPerchEnabled = true;
  audio_engine::AudioSettings audio;
  MagicOptimizeSettings magicOptimize;
  OnboardingState onboarding;
  ReleaseChannel releaseChannel = ReleaseChannel::Stable;
  std::string customUpdateEndpoint;
  std::string installClientId;  // filled by default_preferences(), reading and sanitising
  std::map<std::string, double> preferredRimRatios;
  json::Value clientProfile;  // free-form, null by default
  bool operator==(const StoredUserPreferences&) const = default;
};

// Process-wide counter shared by the install id generator and the preferences temp names; only
// the uniqueness of the values taken matters.
std::uint64_t next_temp_seq();

// A new id shaped like a version-4 UUID (36 lower-case characters), mixed from the wall clock in
// nanoseconds, the process id and the counter.
std::string generate_install_client_id();
// The same mix for a given clock reading (nanoseconds since 1970, or nothing before 1970).
std::string install_client_id_from(std::optional<std::uint64_t> unix_nanos, std::uint32_t pid, std::uint64_t seq);

// Milliseconds since 1970; 0 before it.
std::uint64_t now_unix_ms();

// Every field at its default and a fresh install client id.
StoredUserPreferences default_preferences();

// The normalised record: clamped, trimmed, defaulted; applying it twice changes nothing.
StoredUserPreferences sanitized(StoredUserPreferences prefs);
MagicOptimizeSettings sanitized(MagicOptimizeSettings magic);

// A channel named by a user or a page: trimmed, ASCII case ignored.
std::optional<ReleaseChannel> release_channel_from_name(std::string_view text);

std::string_view name_of(OnboardingStatus status);
std::string_view name_of(ReleaseChannel channel);

}  // namespace kivo::user_settings
