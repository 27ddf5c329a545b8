/*
 * Plain records for the release manifest, paired with codecs that bind each JSON field name to a
 * member. read_manifest fills a WireManifest through those codecs, and the evaluation then reads
 * it. Nothing here judges a value: versions, addresses and signatures stay raw text until
 * evaluation.
 */
#pragma once
// The release manifest document as endpoints publish it. Both snake_case and the camelCase second
// names fill a field; a field given under both is a duplicate.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/json_codec.hpp"

namespace kivo::app_updater {

struct PlatformAsset {
  std::string url;
  std::string signature;
  std::vector<std::string> fallback_urls;
};

// An archive can be described at the top level, by url and signature together, or per platform in
// platforms. Optional members keep "not given" apart from an empty or zero value.
struct WireManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  std::vector<std::string> fallback_urls;
  // Keyed by platform key, such as "darwin-aarch64"; consulted only when the top-level url and
  // signature are not both present.
  std::optional<std::map<std::string, PlatformAsset>> platforms;
  std::optional<bool> mandatory;
  std::optional<bool> rollback;
  // Absent means no rollout limit, while 0 holds every client back.
  std::optional<std::uint8_t> rollout_percentage;
  std::optional<std::string> fallback_browser_url;
};

// The reader's error text (with its position) on failure.
support::Result<WireManifest> read_manifest(std::string_view text);

}  // namespace kivo::app_updater

template <>
struct kivo::json::Codec<kivo::app_updater::PlatformAsset> : kivo::json::Record<kivo::app_updater::PlatformAsset> {
  using T = kivo::app_updater::PlatformAsset;
  static constexpr std::string_view name = "PlatformAsset";
  // A member is tied to its JSON name only through this list, so a new member needs an entry here
  // too.
  static constexpr auto fields =
      std::make_tuple(field("url", &T::url), field("signature", &T::signature),
                      field("fallback_urls", &T::fallback_urls).alias("fallbackUrls").defaulted());
};

template <>
struct kivo::json::Codec<kivo::app_updater::WireManifest> : kivo::json::Record<kivo::app_updater::WireManifest> {
  using T = kivo::app_updater::WireManifest;
  static constexpr std::string_view name = "WireManifest";
  static constexpr auto fields = std::make_tuple(
      field("version", &T::version), field("notes", &T::notes), field("pub_date", &T::pub_date).alias("pubDate"),
      field("url", &T::url), field("signature", &T::signature),
      field("fallback_urls", &T::fallback_urls).alias("fallbackUrls").defaulted(), field("platforms", &T::platforms),
      field("mandatory", &T::mandatory), field("rollback", &T::rollback),
      field("rollout_percentage", &T::rollout_percentage).alias("rolloutPercentage"),
      field("fallback_browser_url", &T::fallback_browser_url).alias("fallbackBrowserUrl"));
};
