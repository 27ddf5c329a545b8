#pragma once
// The stored user preferences record and its default. Early form: the record with its defaults
// as start-up needs it; reading, sanitising, migrating and saving the file come with the settings
// work. Parts whose shape is not settled yet (statistics, client profile) are held as JSON.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "audio/audio_settings.hpp"
#include "support/json_value.hpp"

namespace kivo::user_settings {

inline constexpr std::uint32_t kSchemaVersion = 2;

enum class OnboardingStatus { Pending, Completed, Skipped };
enum class ReleaseChannel { Stable, Beta };

struct OnboardingState {
  OnboardingStatus status = OnboardingStatus::Pending;
  std::optional<std::string> completedVersion;
  std::int64_t updatedAtMs = 0;
  bool operator==(const OnboardingState&) const = default;
};

struct MagicOptimizeSettings {
  bool enabled = true;
  bool consentGranted = false;
  std::uint32_t idleThresholdSecs = 10;
  std::string shortcut = "Alt+E";
  std::string defaultRole = "auto";
  std::string thinkingMode = "auto";
  std::string triageMode = "auto";
  json::Value stats = json::Value::object();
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
  std::string installClientId;
  std::map<std::string, double> preferredRimRatios;
  json::Value clientProfile = json::Value::object();
  bool operator==(const StoredUserPreferences&) const = default;
};

// A new install client id: a version-4 UUID in lower-case text.
std::string generate_install_client_id();

// Every field at its default and a fresh install client id.
StoredUserPreferences default_preferences();

}  // namespace kivo::user_settings
