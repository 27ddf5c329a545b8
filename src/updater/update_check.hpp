#pragma once
// The update check: walks the endpoint list, asks each for its manifest and ends with the first
// decisive answer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "updater/release_channel.hpp"
#include "updater/update_records.hpp"

namespace kivo::app_updater {

// What asking one endpoint gave.
struct ManifestFetch {
  enum class Kind { Response, NoResponse, ReadFailed };
  Kind kind = Kind::Response;
  long status = 0;
  std::string body;   // UTF-8, invalid sequences replaced
  std::string error;  // the client's text for NoResponse and ReadFailed
};
using ManifestFetcher = std::function<ManifestFetch(const std::string& url)>;

struct CheckContext {
  ReleaseChannel channel = ReleaseChannel::Stable;
  std::string install_client_id;
  std::string current_version;
  std::string platform_key;
  std::string target;
  std::string arch;
  std::uint64_t checked_at_ms = 0;
};

// Manifest bodies are read up to this size.
inline constexpr std::size_t kManifestBodyLimit = 1 << 20;

AppUpdateCheckResult check_for_updates_with_fetcher(const std::vector<std::string>& endpoints,
                                                    const CheckContext& context, const ManifestFetcher& fetch);

// Builds the primary client (system proxy) and the direct fallback client, then walks.
AppUpdateCheckResult check_for_updates_from_endpoints(const std::vector<std::string>& endpoints,
                                                      const CheckContext& context);

}  // namespace kivo::app_updater
