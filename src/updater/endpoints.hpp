#pragma once
// The ordered list of release-manifest endpoints for a channel: the user's custom endpoint, two
// from the environment, then the built-in ones; plus the HTTPS rule every updater URL obeys.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updater/release_channel.hpp"

namespace kivo::app_updater {

// Reads an environment variable; nullopt when unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

inline constexpr std::string_view kPrimaryEndpointVar = "KIVO_UPDATE_PRIMARY_ENDPOINT";
inline constexpr std::string_view kFallbackEndpointVar = "KIVO_UPDATE_FALLBACK_ENDPOINT";

// Trimmed and ASCII-lower-cased, begins with "https://".
bool is_allowed_download_url(std::string_view url);

std::optional<std::string> normalize_mirror_endpoint(std::string_view text);
void push_unique_endpoint(std::vector<std::string>& list, const std::optional<std::string>& endpoint);

std::vector<std::string> default_builtin_channel_endpoints(ReleaseChannel channel);
std::pair<std::string, std::string> default_github_channel_endpoints(ReleaseChannel channel);

std::vector<std::string> resolve_effective_updater_endpoints(ReleaseChannel channel, std::string_view custom_endpoint,
                                                             const EnvLookup& env = process_environment());

// (first, second) of the resolved list, "" where the list is shorter.
std::pair<std::string, std::string> configured_updater_endpoints_for_channel(
    ReleaseChannel channel, std::string_view custom_endpoint, const EnvLookup& env = process_environment());

std::string expand_endpoint_template(std::string_view endpoint, std::string_view target, std::string_view arch,
                                     std::string_view current_version, ReleaseChannel channel);

}  // namespace kivo::app_updater
