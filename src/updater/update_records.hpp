/*
 * Holds plain data structs and, for each, a codec specialisation that pairs JSON keys with
 * members. The check fills a result that may wrap an offer; the install takes an offer, sends
 * progress reports while it runs and returns its own outcome. A new member reaches the pages only
 * once it is also listed in its codec, and the key strings there, not the member names, are what
 * the pages see.
 */
#pragma once
// The records the updater exchanges with the pages: an offer, a check's outcome, one progress
// report and an install's outcome. All written compactly with every key present (null for absent).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/json_codec.hpp"
#include "updater/release_channel.hpp"

namespace kivo::app_updater {

// One release offered to this client. The manifest evaluation produces it and the install consumes
// it, taking the version, signature, rollback flag and download addresses from it.
struct AppUpdateInfo {
  std::string version;
  std::string currentVersion;
  std::string notes;
  std::optional<std::string> pubDate;
  std::string downloadUrl;
  std::vector<std::string> fallbackUrls;
  std::string signature;
  bool mandatory = false;
  std::optional<std::string> minSupportedVersion;
  // Passed with the version and the running version into the install's release expectation, so a
  // rollback offer is told apart from an ordinary one.
  bool isRollback = false;
  ReleaseChannel channel = ReleaseChannel::Stable;
  std::string endpointUsed;
  // Copied into a failed install's result, so the page can send the user to a manual download.
  std::string fallbackBrowserUrl;
  bool operator==(const AppUpdateInfo&) const = default;
};

// Three outcomes share this record: an offer (available true, update set), nothing to offer
// (available false, no errorCode), and a failed check (available false, errorCode and errorMessage
// set).
struct AppUpdateCheckResult {
  bool available = false;
  std::string currentVersion;
  ReleaseChannel channel = ReleaseChannel::Stable;
  std::uint8_t rolloutBucket = 0;
  // Unix time in milliseconds, taken from the host's clock before the endpoints are asked.
  std::uint64_t checkedAtMs = 0;
  std::optional<AppUpdateInfo> update;
  std::optional<std::string> errorCode;
  std::optional<std::string> errorMessage;
};

// Member order matters: the install builds this record positionally as phase, bytes, total,
// percent.
struct AppUpdateProgressPayload {
  std::string phase;
  std::uint64_t downloadedBytes = 0;
  std::optional<std::uint64_t> totalBytes;
  // Not a measure of the whole install: "extracting", "installing" and "done" all carry 100, and
  // "error" carries none. The phase tells whether the install has ended.
  std::optional<std::uint8_t> percent;
  bool operator==(const AppUpdateProgressPayload&) const = default;
};

struct AppUpdateInstallResult {
  bool ok = false;
  std::optional<std::string> installedVersion;
  // Depends on the outcome: after a successful swap it is the path of the replaced bundle; when
  // the archive was verified but no bundle was found, it is the kept archive. Other failures leave
  // it unset.
  std::optional<std::string> stagedPath;
  // Set on every failure, including a refusal because another install is running, and cleared on
  // success.
  bool requiresManualDownload = false;
  std::optional<std::string> fallbackBrowserUrl;
  std::optional<std::string> errorCode;
  std::string message;
};

// These names are the contract with the pages' listeners; the payloads are the encoded check
// result and the encoded progress payload.
inline constexpr std::string_view kUpdateAvailableEvent = "kivo://update-available";
inline constexpr std::string_view kUpdateProgressEvent = "kivo://update-progress";

}  // namespace kivo::app_updater

template <>
struct kivo::json::Codec<kivo::app_updater::AppUpdateInfo> : kivo::json::Record<kivo::app_updater::AppUpdateInfo> {
  using T = kivo::app_updater::AppUpdateInfo;
  static constexpr std::string_view name = "AppUpdateInfo";
  // fallbackUrls is the only field here marked defaulted().
  static constexpr auto fields = std::make_tuple(
      field("version", &T::version), field("currentVersion", &T::currentVersion), field("notes", &T::notes),
      field("pubDate", &T::pubDate), field("downloadUrl", &T::downloadUrl),
      field("fallbackUrls", &T::fallbackUrls).defaulted(), field("signature", &T::signature),
      field("mandatory", &T::mandatory), field("minSupportedVersion", &T::minSupportedVersion),
      field("isRollback", &T::isRollback), field("channel", &T::channel), field("endpointUsed", &T::endpointUsed),
      field("fallbackBrowserUrl", &T::fallbackBrowserUrl));
};

template <>
struct kivo::json::Codec<kivo::app_updater::AppUpdateCheckResult>
    : kivo::json::Record<kivo::app_updater::AppUpdateCheckResult> {
  using T = kivo::app_updater::AppUpdateCheckResult;
  static constexpr std::string_view name = "AppUpdateCheckResult";
  // The nested offer is written through the AppUpdateInfo codec, which is specialised above this
  // one.
  static constexpr auto fields = std::make_tuple(
      field("available", &T::available), field("currentVersion", &T::currentVersion), field("channel", &T::channel),
      field("rolloutBucket", &T::rolloutBucket), field("checkedAtMs", &T::checkedAtMs), field("update", &T::update),
      field("errorCode", &T::errorCode), field("errorMessage", &T::errorMessage));
};

template <>
struct kivo::json::Codec<kivo::app_updater::AppUpdateProgressPayload>
    : kivo::json::Record<kivo::app_updater::AppUpdateProgressPayload> {
  using T = kivo::app_updater::AppUpdateProgressPayload;
  static constexpr std::string_view name = "AppUpdateProgressPayload";
  static constexpr auto fields =
      std::make_tuple(field("phase", &T::phase), field("downloadedBytes", &T::downloadedBytes),
                      field("totalBytes", &T::totalBytes), field("percent", &T::percent));
};

template <>
struct kivo::json::Codec<kivo::app_updater::AppUpdateInstallResult>
    : kivo::json::Record<kivo::app_updater::AppUpdateInstallResult> {
  using T = kivo::app_updater::AppUpdateInstallResult;
  static constexpr std::string_view name = "AppUpdateInstallResult";
  static constexpr auto fields = std::make_tuple(
      field("ok", &T::ok), field("installedVersion", &T::installedVersion), field("stagedPath", &T::stagedPath),
      field("requiresManualDownload", &T::requiresManualDownload),
      field("fallbackBrowserUrl", &T::fallbackBrowserUrl), field("errorCode", &T::errorCode),
      field("message", &T::message));
};
