/*
 * Asks update endpoints in order for a release manifest and turns the first decisive answer into a
 * check result. The walk does no networking itself: it calls a fetcher, which the public entry
 * point builds from two HTTP clients and a test can replace. Each fetch is reduced to a status, a
 * body or a failure kind, and the walk decides from these whether to stop or try the next
 * endpoint. Failures along the way are remembered, and the last one is reported only if no
 * endpoint settled the matter.
 */
#include "updater/update_check.hpp"

#include <optional>
#include <variant>

#include "updater/endpoints.hpp"
#include "updater/http_client.hpp"
#include "updater/manifest_eval.hpp"
#include "updater/rollout.hpp"
#include "updater/update_target.hpp"
#include "updater/update_text.hpp"

namespace kivo::app_updater {
namespace {

// Internal marker for a 404, compared by text at the end of the walk so that a channel without a
// published manifest is not reported as an error.
constexpr std::string_view kNoManifestYet = "NO_RELEASE_MANIFEST_YET";

// The total limit applies to one request: an endpoint tried through the proxy and then directly
// can take about 20 s.
HttpClientOptions manifest_client_options(bool use_system_proxy) {
  HttpClientOptions o;
  o.total_timeout = std::chrono::seconds(10);
  o.connect_timeout = std::chrono::seconds(5);
  o.use_system_proxy = use_system_proxy;
  o.user_agent = update_user_agent();
  return o;
}

// Does one GET and sorts the outcome: no response head means NoResponse, a body cut short or over
// the limit means ReadFailed, and anything else is a Response whatever its status. The walk relies
// on this split, since only NoResponse triggers the direct retry.
ManifestFetch fetch_once(HttpClient& client, const std::string& url, const CheckContext& context,
                         std::uint8_t bucket) {
  std::vector<std::pair<std::string, std::string>> headers{
      {"X-Client-Id", context.install_client_id},
      {"X-Release-Channel", std::string(channel_name(context.channel))},
      {"X-Rollout-Bucket", std::to_string(bucket)},
  };
  std::string body;
  bool too_large = false;
  HttpOutcome outcome = client.get(
      url, headers, [](const HttpHead& head) { return head.status != 204; },
      [&](std::string_view chunk) {
        // Tested before appending, so the buffer never passes the limit: a body of exactly
        // 1,048,576 bytes is accepted, and one more byte stops the transfer.
        if (body.size() + chunk.size() > kManifestBodyLimit) {
          too_large = true;
          return false;
        }
        body.append(chunk);
        return true;
      });
  ManifestFetch fetch;
  if (outcome.failure == HttpOutcome::Failure::Send || !outcome.head) {
    fetch.kind = ManifestFetch::Kind::NoResponse;
    fetch.error = outcome.error.empty() ? "no response" : outcome.error;
    return fetch;
  }
  // Set before the read check so that a ReadFailed fetch still carries its status, which the walk
  // looks at first for 204.
  fetch.status = outcome.head->status;
  if (too_large || outcome.failure == HttpOutcome::Failure::Read) {
    fetch.kind = ManifestFetch::Kind::ReadFailed;
    fetch.error = too_large ? "manifest larger than 1 MiB" : outcome.error;
    return fetch;
  }
  fetch.body = utf8_lossy(body);
  return fetch;
}

// The starting point for every outcome: no update, no error, and the client's own facts filled in,
// so even a failed check tells the page its version, channel and bucket.
AppUpdateCheckResult empty_result(const CheckContext& context) {
  AppUpdateCheckResult result;
  result.currentVersion = context.current_version;
  result.channel = context.channel;
  result.rolloutBucket = rollout_bucket(context.install_client_id);
  result.checkedAtMs = context.checked_at_ms;
  return result;
}

}  // namespace

AppUpdateCheckResult check_for_updates_with_fetcher(const std::vector<std::string>& endpoints,
                                                    const CheckContext& context, const ManifestFetcher& fetch) {
  AppUpdateCheckResult result = empty_result(context);

  std::optional<std::string> last_failure;
  for (const auto& entry : endpoints) {
    if (trim(entry).empty()) continue;
    std::string url =
        expand_endpoint_template(trim(entry), context.target, context.arch, context.current_version, context.channel);
    // Checked on the expanded URL, since that is the address actually requested; a refused entry
    // counts as a failure but does not end the walk.
    if (!is_allowed_download_url(url)) {
      last_failure = "跳过非安全更新源: " + url;
      continue;
    }
    ManifestFetch got = fetch(url);
    if (got.kind == ManifestFetch::Kind::NoResponse) {
      last_failure = "连接更新源失败: " + got.error;
      continue;
    }
    // 204 means the server has nothing to offer and ends the walk on either channel. It is tested
    // before ReadFailed because no body is wanted for it.
    if (got.status == 204) return result;
    if (got.kind == ManifestFetch::Kind::ReadFailed) {
      last_failure = "连接更新源失败: " + got.error;
      continue;
    }
    if (got.status == 404) {
      last_failure = std::string(kNoManifestYet);
      continue;
    }
    if (got.status < 200 || got.status > 299) {
      last_failure = "更新源返回 HTTP " + std::to_string(got.status);
      continue;
    }
    ClientFacts facts{context.current_version, context.platform_key, context.channel, result.rolloutBucket, true, url};
    ManifestVerdict verdict = evaluate_manifest_for_client(got.body, facts);
    if (auto* offer = std::get_if<AppUpdateInfo>(&verdict)) {
      result.available = true;
      result.update = std::move(*offer);
      return result;
    }
    if (std::holds_alternative<NoOffer>(verdict)) {
      // The beta list ends with stable manifests, which may still offer a release.
      if (context.channel == ReleaseChannel::Stable) return result;
      continue;
    }
    // An unusable manifest does not end the walk, so a later endpoint can still answer.
    last_failure = std::get<ManifestError>(verdict).message;
  }
  // Only the most recent failure counts: a 404 followed by a refused connection reports the
  // connection error, while a lone 404 leaves both error fields unset.
  if (last_failure && *last_failure != kNoManifestYet) {
    result.errorCode = "UPDATE_CHECK_UNAVAILABLE";
    result.errorMessage = *last_failure;
  }
  return result;
}

AppUpdateCheckResult check_for_updates_from_endpoints(const std::vector<std::string>& endpoints,
                                                      const CheckContext& context) {
  auto primary = HttpClient::create(manifest_client_options(true));
  if (!primary) {
    AppUpdateCheckResult result = empty_result(context);
    result.errorCode = "HTTP_CLIENT_INIT_FAILED";
    result.errorMessage = primary.error();
    return result;
  }
  // Failing to create this client is tolerated: the check then runs through the primary client
  // alone.
  auto direct = HttpClient::create(manifest_client_options(false));
  std::uint8_t bucket = rollout_bucket(context.install_client_id);
  // The direct client is tried only when the first got no response at all; an HTTP error status is
  // an answer and is kept. If both get nothing, the first client's error is the one reported.
  ManifestFetcher fetcher = [&](const std::string& url) {
    ManifestFetch first = fetch_once(**primary, url, context, bucket);
    if (first.kind != ManifestFetch::Kind::NoResponse || !direct) return first;
    ManifestFetch second = fetch_once(**direct, url, context, bucket);
    if (second.kind == ManifestFetch::Kind::NoResponse) return first;
    return second;
  };
  return check_for_updates_with_fetcher(endpoints, context, fetcher);
}

}  // namespace kivo::app_updater
