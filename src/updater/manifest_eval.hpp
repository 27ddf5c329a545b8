#pragma once
// Whether one release manifest offers this client a release, and the offer it builds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "updater/release_channel.hpp"
#include "updater/update_records.hpp"

namespace kivo::app_updater {

struct NoOffer {};
struct ManifestError {
  std::string message;
};
using ManifestVerdict = std::variant<AppUpdateInfo, NoOffer, ManifestError>;

struct ClientFacts {
  std::string_view current_version;
  std::string_view platform_key;
  ReleaseChannel channel = ReleaseChannel::Stable;
  std::uint8_t rollout_bucket = 0;
  bool allow_rollback = true;
  std::string_view endpoint_used;
};

ManifestVerdict evaluate_manifest_for_client(std::string_view manifest_text, const ClientFacts& client);

struct NotesDirective {
  std::string notes;
  std::optional<std::string> min_supported;
};
// Lifts "[min_supported: vX.Y.Z]" lines out of the release notes.
NotesDirective extract_min_supported_directive(std::string_view notes);

// Appends the two mirror copies of every release-host URL among the download and fallback URLs.
void augment_github_release_fallbacks(const std::string& download_url, std::vector<std::string>& fallbacks);

std::optional<std::string> https_origin(std::string_view url);
bool is_trusted_release_page_url(std::string_view url, std::string_view endpoint_used);

}  // namespace kivo::app_updater
