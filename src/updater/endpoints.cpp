/*
 * Builds the ordered list of manifest URLs that the updater may try. Custom and environment
 * entries are normalised first and dropped if they are not HTTPS, then the built-in ones follow,
 * with duplicates removed along the way. The results may still hold {{...}} placeholders, so an
 * endpoint has to go through expand_endpoint_template before it is requested.
 */
#include "updater/endpoints.hpp"

#include <cstdlib>

#include "support/unicode.hpp"
#include "updater/update_target.hpp"
#include "updater/update_text.hpp"

namespace kivo::app_updater {
namespace {

std::string channel_manifest(ReleaseChannel channel) {
  return "/updates/latest-" + std::string(channel_name(channel)) + ".json";
}

// Only the part before '?' counts, so "/latest.JSON?x=1" still qualifies.
bool path_ends_with_json(std::string_view url) {
  std::string path = ascii_lower(url.substr(0, url.find('?')));
  return path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
}

}  // namespace

// The returned lookup reads the environment at each call, not when it is created.
EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value || !support::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  };
}

bool is_allowed_download_url(std::string_view url) {
  return ascii_lower(trim(url)).starts_with("https://");
}

std::optional<std::string> normalize_mirror_endpoint(std::string_view text) {
  std::string_view s = trim(text);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty() || !is_allowed_download_url(s)) return std::nullopt;
  if (path_ends_with_json(s) || s.find("{{") != std::string_view::npos) return std::string(s);
  return std::string(s) + "/updates/latest-{{channel}}.json";
}

// Compares exact text and keeps the earlier position, so a custom endpoint equal to a built-in one
// stays in front.
void push_unique_endpoint(std::vector<std::string>& list, const std::optional<std::string>& endpoint) {
  if (!endpoint || endpoint->empty()) return;
  for (const auto& e : list)
    if (e == *endpoint) return;
  list.push_back(*endpoint);
}

// The second URL is the fallback: Beta falls back to the stable manifest, other channels to the
// plain latest.json.
std::pair<std::string, std::string> default_github_channel_endpoints(ReleaseChannel channel) {
  std::string releases = releases_url();
  if (channel == ReleaseChannel::Beta)
    return {releases + "/download/channel-beta/latest-beta.json", releases + "/latest/download/latest-stable.json"};
  return {releases + "/latest/download/latest-stable.json", releases + "/latest/download/latest.json"};
}

// Order is priority: the pages site, the two mirrors wrapped around the first GitHub URL, then
// that URL directly. Beta also gets the stable manifest from the pages site ahead of the GitHub
// fallback.
std::vector<std::string> default_builtin_channel_endpoints(ReleaseChannel channel) {
  auto [first, second] = default_github_channel_endpoints(channel);
  std::vector<std::string> list{
      std::string(kPagesSiteBase) + channel_manifest(channel),
      std::string(kFirstMirrorPrefix) + first,
      std::string(kSecondMirrorPrefix) + first,
      first,
  };
  if (channel == ReleaseChannel::Beta) list.push_back(std::string(kPagesSiteBase) + channel_manifest(ReleaseChannel::Stable));
  list.push_back(second);
  return list;
}

std::vector<std::string> resolve_effective_updater_endpoints(ReleaseChannel channel, std::string_view custom_endpoint,
                                                             const EnvLookup& env) {
  std::vector<std::string> list;
  push_unique_endpoint(list, normalize_mirror_endpoint(custom_endpoint));
  for (std::string_view var : {kPrimaryEndpointVar, kFallbackEndpointVar}) {
    // An empty std::function would throw when called, so it is treated as having no variables set.
    std::optional<std::string> value = env ? env(var) : std::nullopt;
    if (value && !trim(*value).empty()) push_unique_endpoint(list, normalize_mirror_endpoint(*value));
  }
  for (auto& e : default_builtin_channel_endpoints(channel)) push_unique_endpoint(list, e);
  return list;
}

std::pair<std::string, std::string> configured_updater_endpoints_for_channel(ReleaseChannel channel,
                                                                             std::string_view custom_endpoint,
                                                                             const EnvLookup& env) {
  std::vector<std::string> list = resolve_effective_updater_endpoints(channel, custom_endpoint, env);
  // The built-in list alone has more than two entries; the size checks keep the indexing valid
  // without relying on that.
  return {list.size() > 0 ? list[0] : "", list.size() > 1 ? list[1] : ""};
}

// Fills in the four known placeholders, among them the {{channel}} that normalize_mirror_endpoint
// appends; other text in braces stays as it is.
std::string expand_endpoint_template(std::string_view endpoint, std::string_view target, std::string_view arch,
                                     std::string_view current_version, ReleaseChannel channel) {
  std::string s(endpoint);
  replace_all(s, "{{target}}", target);
  replace_all(s, "{{arch}}", arch);
  replace_all(s, "{{current_version}}", current_version);
  replace_all(s, "{{channel}}", channel_name(channel));
  return s;
}

}  // namespace kivo::app_updater
