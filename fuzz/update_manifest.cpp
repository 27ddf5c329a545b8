// Feeds arbitrary bytes to the release-manifest evaluation as a manifest body from the network,
// for both channels and the edge rollout buckets. Besides not crashing, every offer must keep the
// promises the installer relies on: https download and fallback URLs, none repeated, a signature.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "updater/endpoints.hpp"
#include "updater/manifest_eval.hpp"

namespace {

namespace au = kivo::app_updater;

void check_offer(const au::AppUpdateInfo& offer) {
  if (!au::is_allowed_download_url(offer.downloadUrl) || offer.signature.empty()) std::abort();
  std::set<std::string> seen{offer.downloadUrl};
  for (const auto& url : offer.fallbackUrls)
    if (!au::is_allowed_download_url(url) || !seen.insert(url).second) std::abort();
  if (!au::is_allowed_download_url(offer.fallbackBrowserUrl)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (auto channel : {au::ReleaseChannel::Stable, au::ReleaseChannel::Beta}) {
    for (std::uint8_t bucket : {0, 99}) {
      au::ClientFacts facts{"2.1.7", "darwin-aarch64", channel, bucket, true, "https://updates.example/m.json"};
      auto verdict = au::evaluate_manifest_for_client(input, facts);
      if (auto* offer = std::get_if<au::AppUpdateInfo>(&verdict)) check_offer(*offer);
    }
  }
  (void)au::extract_min_supported_directive(input);
  return 0;
}
