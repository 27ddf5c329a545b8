/*
 * Decides whether a manifest gives this client an offer, no offer or an error.
 * evaluate_manifest_for_client parses the text, applies the rollout, channel and version gates,
 * and only then picks an archive and checks its address and signature text. The helpers clean the
 * fallback list, add mirror copies and lift a minimum version out of the notes. The signature is
 * only required to be non-empty here; verifying it needs the archive's bytes. The functions share
 * no state.
 */
#include "updater/manifest_eval.hpp"

#include "app_config/semver.hpp"
#include "updater/endpoints.hpp"
#include "updater/manifest.hpp"
#include "updater/update_target.hpp"
#include "updater/update_text.hpp"

namespace kivo::app_updater {
namespace {

using app_config::compare_semver;
using app_config::parse_release_version;

// Removes every leading v, so "vV1.2.0" becomes "1.2.0"; a text of nothing but v's becomes empty.
std::string_view strip_leading_v(std::string_view s) {
  while (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  return s;
}

// The bucket must be below the percentage: at 25, buckets 0 to 24 pass and 25 does not. From 100
// up the bucket is not looked at, so one outside 0 to 99 still passes.
bool rollout_allows(const std::optional<std::uint8_t>& percentage, std::uint8_t bucket) {
  if (!percentage) return true;
  if (*percentage == 0) return false;
  return *percentage > 99 || bucket < *percentage;
}

struct ChosenArchive {
  std::string url;
  std::string signature;
  std::vector<std::string> fallbacks;
};

// Presence alone decides here; an empty url or signature is still chosen, and the caller rejects
// it after trimming.
std::variant<ChosenArchive, ManifestError> choose_archive(const WireManifest& m, std::string_view platform_key) {
  // A complete top-level pair wins over the platforms map, whatever the platform key. With only
  // one of the two given, the map is tried instead.
  if (m.url && m.signature) return ChosenArchive{*m.url, *m.signature, m.fallback_urls};
  if (!m.platforms) return ManifestError{"更新清单缺少下载地址或签名字段"};
  auto it = m.platforms->find(std::string(platform_key));
  // Both macOS architectures can use a universal archive, but an entry for the exact architecture
  // comes first.
  if (it == m.platforms->end() && (platform_key == "darwin-aarch64" || platform_key == "darwin-x86_64") &&
      !m.platforms->empty())
    it = m.platforms->find("darwin-universal");
  if (it == m.platforms->end())
    return ManifestError{"更新清单未提供当前架构 (" + std::string(platform_key) + ") 的安装包"};
  return ChosenArchive{it->second.url, it->second.signature, it->second.fallback_urls};
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  for (const auto& e : list)
    if (e == s) return true;
  return false;
}

// Keeps the manifest's order and drops unusable entries silently, since a bad fallback need not
// spoil an offer whose main address is good. Entries are trimmed before comparison, so copies that
// differ only in outer blanks count as duplicates.
std::vector<std::string> clean_fallbacks(const std::vector<std::string>& raw, const std::string& download_url) {
  std::vector<std::string> out;
  for (const auto& entry : raw) {
    std::string url(trim(entry));
    if (url.empty() || url == download_url || !is_allowed_download_url(url) || contains(out, url)) continue;
    out.push_back(std::move(url));
  }
  return out;
}

}  // namespace

// Goes line by line and rebuilds the notes from the lines kept. For "[min_supported: v1.4.0]
// Fixes", min_supported becomes "1.4.0" and the line "Fixes" stays.
NotesDirective extract_min_supported_directive(std::string_view notes) {
  constexpr std::string_view kOpen = "[min_supported:";
  NotesDirective result;
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = notes.find('\n', start);
    std::string_view line = notes.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Dropping the carriage return of a CRLF ending lets the lines be rejoined with plain line
    // feeds.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = trim(line);
    // The directive must open the trimmed line. Without a closing bracket the line counts as
    // ordinary notes.
    std::size_t close = t.starts_with(kOpen) ? t.find(']', kOpen.size()) : std::string_view::npos;
    if (close == std::string_view::npos) {
      kept.emplace_back(line);
    } else {
      std::string_view value = strip_leading_v(trim(t.substr(kOpen.size(), close - kOpen.size())));
      // With several directives the last parsable one wins. An unparsable value leaves the earlier
      // result alone, yet its directive is still removed from the notes.
      if (parse_release_version(value)) result.min_supported = std::string(value);
      std::string_view rest = trim(t.substr(close + 1));
      if (!rest.empty()) kept.emplace_back(rest);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) joined += '\n';
    joined += kept[i];
  }
  result.notes = std::string(trim(joined));
  return result;
}

void augment_github_release_fallbacks(const std::string& download_url, std::vector<std::string>& fallbacks) {
  // Sources are copied out before anything is appended: the second loop grows fallbacks, which
  // would invalidate iterators and references into it.
  std::vector<std::string> sources;
  if (download_url.starts_with(kReleaseHostPrefix)) sources.push_back(download_url);
  for (const auto& f : fallbacks)
    if (f.starts_with(kReleaseHostPrefix) && !contains(sources, f)) sources.push_back(f);
  for (const auto& source : sources) {
    for (std::string_view mirror : {kFirstMirrorPrefix, kSecondMirrorPrefix}) {
      // A mirror copy is the mirror's prefix followed by the whole original URL, so one source
      // adds at most two entries, placed after the existing ones.
      std::string copy = std::string(mirror) + source;
      if (copy != download_url && !contains(fallbacks, copy)) fallbacks.push_back(std::move(copy));
    }
  }
}

// Gives the lower-cased scheme and authority with a closing slash, or nullopt for another scheme.
// A port stays part of the result, so the same host with and without ":443" compares as two
// origins.
std::optional<std::string> https_origin(std::string_view url) {
  std::string s = ascii_lower(trim(url));
  if (!s.starts_with("https://")) return std::nullopt;
  std::size_t end = s.find_first_of("/?#", 8);
  std::string authority = s.substr(8, end == std::string::npos ? std::string::npos : end - 8);
  // User information before an '@' is refused, because it can make the text before the real host
  // look like a host name.
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  return "https://" + authority + "/";
}

// Accepts pages under the project's own repository or site, or on the origin that served the
// manifest.
bool is_trusted_release_page_url(std::string_view url, std::string_view endpoint_used) {
  if (!is_allowed_download_url(url)) return false;
  std::string u = ascii_lower(trim(url));
  // The added slash keeps a longer name that merely begins with the repository or site name from
  // matching.
  if (u.starts_with(std::string(kReleaseRepository) + "/") || u.starts_with(std::string(kPagesSiteBase) + "/"))
    return true;
  // For a manifest fetched through a mirror or the release host, sharing its origin is not
  // accepted as grounds for the page.
  std::string e = ascii_lower(trim(endpoint_used));
  if (e.starts_with(kFirstMirrorPrefix) || e.starts_with(kSecondMirrorPrefix) || e.starts_with(kReleaseHostPrefix))
    return false;
  auto a = https_origin(url);
  auto b = https_origin(endpoint_used);
  return a && b && *a == *b;
}

// The order of the gates decides the verdict: a client outside the rollout gets NoOffer even if
// the manifest's version or archive is malformed, and an archive problem is reported only when
// there is a release to offer.
ManifestVerdict evaluate_manifest_for_client(std::string_view manifest_text, const ClientFacts& client) {
  auto read = read_manifest(manifest_text);
  if (!read) return ManifestError{"更新清单 JSON 解析失败: " + read.error()};
  const WireManifest& m = *read;

  if (!rollout_allows(m.rollout_percentage, client.rollout_bucket)) return NoOffer{};

  auto current = parse_release_version(client.current_version);
  if (!current) return ManifestError{"无效的当前版本号: " + std::string(client.current_version)};
  std::string remote_text(strip_leading_v(trim(m.version)));
  auto remote = parse_release_version(remote_text);
  if (!remote) return ManifestError{"远程更新清单版本号格式无效: " + m.version};

  // Stable clients are not offered pre-releases, not even as a rollback.
  if (!remote->pre.empty() && client.channel == ReleaseChannel::Stable) return NoOffer{};
  int order = compare_semver(*remote, *current);
  // Going back needs the client's consent, the manifest's flag and a strictly older version. From
  // 1.5.0, a flagged 1.4.0 qualifies; an equal version gives no offer either way.
  bool is_rollback = client.allow_rollback && m.rollback.value_or(false) && order < 0;
  if (order <= 0 && !is_rollback) return NoOffer{};

  auto chosen = choose_archive(m, client.platform_key);
  if (auto* error = std::get_if<ManifestError>(&chosen)) return *error;
  ChosenArchive& archive = std::get<ChosenArchive>(chosen);
  // The trimmed forms are the ones checked and the ones put into the offer, so later steps see
  // exactly what was judged here.
  std::string url(trim(archive.url));
  std::string signature(trim(archive.signature));
  if (!is_allowed_download_url(url)) return ManifestError{"拒绝非 HTTPS 更新包下载地址: " + url};
  if (signature.empty()) return ManifestError{"更新包缺少数字签名 (.sig)"};

  // Cleaning comes first, so mirror copies are built only from fallback addresses that passed the
  // check and are compared against a list without duplicates.
  std::vector<std::string> fallbacks = clean_fallbacks(archive.fallbacks, url);
  augment_github_release_fallbacks(url, fallbacks);

  NotesDirective notes = extract_min_supported_directive(m.notes.value_or(""));
  bool below_minimum = false;
  if (notes.min_supported) {
    auto minimum = parse_release_version(*notes.min_supported);
    // Running 1.2.0 with a minimum of 1.3.0 makes the update mandatory; running exactly the
    // minimum does not.
    below_minimum = minimum && compare_semver(*current, *minimum) < 0;
  }

  AppUpdateInfo offer;
  offer.version = remote_text;
  offer.currentVersion = std::string(client.current_version);
  offer.notes = std::move(notes.notes);
  offer.pubDate = m.pub_date;
  offer.downloadUrl = std::move(url);
  offer.fallbackUrls = std::move(fallbacks);
  offer.signature = std::move(signature);
  // Any one of the three reasons suffices, so a rollback is mandatory even when the manifest says
  // otherwise.
  offer.mandatory = is_rollback || m.mandatory.value_or(false) || below_minimum;
  offer.minSupportedVersion = notes.min_supported;
  offer.isRollback = is_rollback;
  offer.channel = client.channel;
  offer.endpointUsed = std::string(client.endpoint_used);
  // A page address that fails the check does not fail the offer; the project's own download page
  // takes its place.
  offer.fallbackBrowserUrl = m.fallback_browser_url && is_trusted_release_page_url(*m.fallback_browser_url,
                                                                                     client.endpoint_used)
                                 ? *m.fallback_browser_url
                                 : std::string(kPagesSiteBase) + "/#download";
  return offer;
}

}  // namespace kivo::app_updater
