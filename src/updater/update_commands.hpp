#pragma once
// The updater's page commands and its start-up task, as plain functions over an UpdaterHost; the
// shell's dispatcher routes the commands here (registration/update_routes.hpp).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "support/json_codec.hpp"
#include "support/json_value.hpp"
#include "support/result.hpp"
#include "updater/update_records.hpp"
#include "updater/updater_host.hpp"

namespace kivo::app_updater {

struct AppUpdateConfigStatus {
  std::string currentVersion;
  ReleaseChannel channel = ReleaseChannel::Stable;
  std::string customUpdateEndpoint;
  std::string installClientId;
  std::uint8_t rolloutBucket = 0;
  std::string primaryEndpoint;
  std::string fallbackEndpoint;
  bool canWriteAppBundle = true;
};

inline constexpr std::chrono::seconds kSilentCheckDelay{15};

// Blocking (network): run off the async runtime's workers. Emits "kivo://update-available" when an
// update is offered, or always when silent is false.
AppUpdateCheckResult check_app_update(const UpdaterHost& host, std::optional<bool> silent);

AppUpdateConfigStatus get_app_update_config(const UpdaterHost& host);

// Fails with the text shown to the user.
support::Status<> open_external_update_url(const UpdaterHost& host, std::string_view url);

// The setup step: after 15 s one silent check on the blocking pool; its result is dropped.
void schedule_silent_update_check(const UpdaterHost& host);

}  // namespace kivo::app_updater

template <>
struct kivo::json::Codec<kivo::app_updater::AppUpdateConfigStatus>
    : kivo::json::Record<kivo::app_updater::AppUpdateConfigStatus> {
  using T = kivo::app_updater::AppUpdateConfigStatus;
  static constexpr std::string_view name = "AppUpdateConfigStatus";
  static constexpr auto fields = std::make_tuple(
      field("currentVersion", &T::currentVersion), field("channel", &T::channel),
      field("customUpdateEndpoint", &T::customUpdateEndpoint), field("installClientId", &T::installClientId),
      field("rolloutBucket", &T::rolloutBucket), field("primaryEndpoint", &T::primaryEndpoint),
      field("fallbackEndpoint", &T::fallbackEndpoint), field("canWriteAppBundle", &T::canWriteAppBundle));
};
