/*
 * Drives evaluate_manifest_for_client with small JSON manifests and checks which of its three
 * results comes back: an offer, no offer or an error. The helpers build a default client on 2.1.7
 * and a minimal valid manifest, so a case states just what it changes. Tables that mix result
 * kinds flatten the verdict to one string, while the other tests take the offer out with std::get,
 * which throws and so fails the test if the verdict is something else. The tests share constants
 * but no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "updater/manifest_eval.hpp"
#include "updater/update_target.hpp"

namespace kivo::app_updater {
namespace {

constexpr const char* kEndpoint = "https://updates.example/latest-stable.json";

ClientFacts client(ReleaseChannel channel = ReleaseChannel::Stable, std::uint8_t bucket = 10,
                   std::string_view endpoint = kEndpoint) {
  // The defaults leave rollbacks allowed and use bucket 10, which passes whenever a manifest sets
  // no rollout percentage.
  return ClientFacts{"2.1.7", "darwin-aarch64", channel, bucket, true, endpoint};
}

// Both arguments are pasted into the JSON unescaped. The extra text must therefore begin with a
// comma and hold complete members, and the version must not contain quotes or backslashes.
std::string manifest(std::string_view version, std::string_view extra = "") {
  return std::string(R"({"version":")") + std::string(version) +
         R"(","url":"https://dl.example/k.tar.gz","signature":"sig")" + std::string(extra) + "}";
}

// "offer <version>", "none" or "error <text>".
std::string outcome(const ManifestVerdict& v) {
  // The variant is tested by type in turn, so the final std::get is reached only when neither an
  // offer nor NoOffer is held.
  if (auto* o = std::get_if<AppUpdateInfo>(&v)) return "offer " + o->version;
  if (std::holds_alternative<NoOffer>(v)) return "none";
  return "error " + std::get<ManifestError>(v).message;
}

// A client is inside the rollout when its bucket is below the percentage: at 50, bucket 49 gets
// the offer and bucket 50 does not. A percentage of 255 still reaches bucket 99, as 100 does. An
// equal or older version is no offer, except that an older one is offered when the manifest marks
// a rollback. A prerelease is offered on the beta channel but not on stable.
TEST(ManifestEvaluation, RolloutVersionsAndChannels) {
  struct Case {
    std::string doc;
    ReleaseChannel channel;
    std::uint8_t bucket;
    std::string want;
  } cases[] = {
      {manifest("2.2.0", R"(,"rollout_percentage":0)"), ReleaseChannel::Stable, 0, "none"},
      {manifest("2.2.0", R"(,"rollout_percentage":100)"), ReleaseChannel::Stable, 99, "offer 2.2.0"},
      {manifest("2.2.0", R"(,"rollout_percentage":255)"), ReleaseChannel::Stable, 99, "offer 2.2.0"},
      {manifest("2.2.0", R"(,"rollout_percentage":50)"), ReleaseChannel::Stable, 49, "offer 2.2.0"},
      {manifest("2.2.0", R"(,"rollout_percentage":50)"), ReleaseChannel::Stable, 50, "none"},
      // The rollout is decided before the version is even read.
      {manifest("garbage", R"(,"rollout_percentage":0)"), ReleaseChannel::Stable, 0, "none"},
      {manifest("garbage"), ReleaseChannel::Stable, 0, "error 远程更新清单版本号格式无效: garbage"},
      {manifest(" v2.2.0 "), ReleaseChannel::Stable, 0, "offer 2.2.0"},
      {manifest("2.1.7"), ReleaseChannel::Stable, 0, "none"},
      {manifest("2.1.6"), ReleaseChannel::Stable, 0, "none"},
      {manifest("2.1.7", R"(,"rollback":true)"), ReleaseChannel::Stable, 0, "none"},
      {manifest("2.1.6", R"(,"rollback":true)"), ReleaseChannel::Stable, 0, "offer 2.1.6"},
      {manifest("2.2.0-beta.1"), ReleaseChannel::Stable, 0, "none"},
      {manifest("2.2.0-beta.1"), ReleaseChannel::Beta, 0, "offer 2.2.0-beta.1"},
      {"{", ReleaseChannel::Stable, 0, "error 更新清单 JSON 解析失败: "},
  };
  for (const auto& c : cases) {
    std::string got = outcome(evaluate_manifest_for_client(c.doc, client(c.channel, c.bucket)));
    // An expected text ending in a colon and a space is compared as a prefix, because the JSON
    // reader's own wording follows it. Other cases must match exactly.
    if (c.want.ends_with(": "))
      EXPECT_TRUE(got.starts_with(c.want)) << got;
    else
      EXPECT_EQ(got, c.want) << c.doc;
  }
  // A client version that cannot be parsed is reported as an error, not treated as older than the
  // manifest's version.
  ClientFacts broken = client();
  broken.current_version = "dev";
  EXPECT_EQ(outcome(evaluate_manifest_for_client(manifest("2.2.0"), broken)), "error 无效的当前版本号: dev");
}

// The manifest sets no mandatory member, so the flag on the offer can come only from the rollback
// from 2.1.7 to 2.1.6.
TEST(ManifestEvaluation, RollbackIsMandatory) {
  auto v = evaluate_manifest_for_client(manifest("2.1.6", R"(,"rollback":true,"pub_date":"2026-01-01")"), client());
  auto& offer = std::get<AppUpdateInfo>(v);
  EXPECT_TRUE(offer.isRollback);
  EXPECT_TRUE(offer.mandatory);
  EXPECT_EQ(offer.pubDate, "2026-01-01");
  EXPECT_EQ(offer.currentVersion, "2.1.7");
  EXPECT_EQ(offer.endpointUsed, kEndpoint);
  // The same downgrade is silently withheld when the client does not allow rollbacks: the result
  // is no offer, not an error.
  ClientFacts no_rollbacks = client();
  no_rollbacks.allow_rollback = false;
  EXPECT_EQ(outcome(evaluate_manifest_for_client(manifest("2.1.6", R"(,"rollback":true)"), no_rollbacks)), "none");
}

// A top-level url and signature win over the platform entry when both are present; with the
// signature missing, the entry for the client's platform is used, then the universal one. An empty
// platforms object gives the missing-architecture error, while no platforms at all gives the
// missing-field error. A blank signature still counts as present, and the HTTPS check runs before
// the blank check, so the http case with a blank signature reports the address.
TEST(ManifestEvaluation, ArchiveChoice) {
  struct Case {
    const char* doc;
    const char* want;  // download URL, or "error ..."
  } cases[] = {
      {R"({"version":"3.0.0","url":"https://top/a","signature":"s","platforms":{"darwin-aarch64":{"url":"https://p/a","signature":"s"}}})",
       "https://top/a"},
      {R"({"version":"3.0.0","url":"https://top/a","platforms":{"darwin-aarch64":{"url":"https://p/a","signature":"s"}}})",
       "https://p/a"},
      {R"({"version":"3.0.0","platforms":{"darwin-universal":{"url":"https://u/a","signature":"s"}}})", "https://u/a"},
      {R"({"version":"3.0.0","platforms":{}})", "error 更新清单未提供当前架构 (darwin-aarch64) 的安装包"},
      {R"({"version":"3.0.0","signature":"s"})", "error 更新清单缺少下载地址或签名字段"},
      {R"({"version":"3.0.0","url":" http://top/a ","signature":"s"})", "error 拒绝非 HTTPS 更新包下载地址: http://top/a"},
      {R"({"version":"3.0.0","url":"http://top/a","signature":"  "})", "error 拒绝非 HTTPS 更新包下载地址: http://top/a"},
      {R"({"version":"3.0.0","url":"https://top/a","signature":"  "})", "error 更新包缺少数字签名 (.sig)"},
  };
  for (const auto& c : cases) {
    auto v = evaluate_manifest_for_client(c.doc, client());
    // An offer is reduced to its download URL, since the version is 3.0.0 in every case and would
    // not show which archive was picked.
    std::string got = std::holds_alternative<AppUpdateInfo>(v) ? std::get<AppUpdateInfo>(v).downloadUrl : outcome(v);
    EXPECT_EQ(got, c.want) << c.doc;
  }
  ClientFacts intel = client();
  intel.platform_key = "linux-x86_64";  // only the two Mac keys fall back to the universal archive
  EXPECT_EQ(outcome(evaluate_manifest_for_client(
                R"({"version":"3.0.0","platforms":{"darwin-universal":{"url":"https://u/a","signature":"s"}}})", intel)),
            "error 更新清单未提供当前架构 (linux-x86_64) 的安装包");
}

// Listed fallbacks come first in their own order, followed by mirror copies of the release-host
// addresses, the primary one included. Mirroring last keeps the manifest's own choices ahead of
// the derived ones.
TEST(ManifestEvaluation, FallbacksAndMirrorCopies) {
  std::string releases = std::string(kReleaseHostPrefix) + "kivotovli/kivo-tovli/releases/download/v3/k.tar.gz";
  std::string other_release = std::string(kReleaseHostPrefix) + "kivotovli/kivo-tovli/releases/download/v3/k2.tar.gz";
  std::string doc = R"({"version":"3.0.0","url":" )" + releases + R"( ","signature":" s ","fallback_urls":[")" + releases +
                    R"(","http://plain/a"," https://cdn/a ","https://cdn/a","",")" + other_release + R"("]})";
  auto offer = std::get<AppUpdateInfo>(evaluate_manifest_for_client(doc, client()));
  EXPECT_EQ(offer.downloadUrl, releases);
  EXPECT_EQ(offer.signature, "s");
  // Of the six listed addresses, the copy of the primary, the plain http one, the repeated CDN one
  // and the empty one are dropped, which leaves two. The CDN address gets no mirror copy because
  // it is not on the release host, so two release addresses times two mirrors add four more.
  std::vector<std::string> want{
      "https://cdn/a",
      other_release,
      std::string(kFirstMirrorPrefix) + releases,
      std::string(kSecondMirrorPrefix) + releases,
      std::string(kFirstMirrorPrefix) + other_release,
      std::string(kSecondMirrorPrefix) + other_release,
  };
  EXPECT_EQ(offer.fallbackUrls, want);

  // Mirror copies do not depend on fallback_urls: a manifest without that member still gets two
  // for its primary address.
  auto bare = std::get<AppUpdateInfo>(evaluate_manifest_for_client(
      R"({"version":"3.0.0","url":")" + releases + R"(","signature":"s"})", client()));
  EXPECT_EQ(bare.fallbackUrls, (std::vector<std::string>{std::string(kFirstMirrorPrefix) + releases,
                                                           std::string(kSecondMirrorPrefix) + releases}));
}

// Directives are read from the start of the notes and cut out of the text shown to the user. When
// two follow each other the later one wins, so 2.1.0 replaces 1.0.0. An unparsable value is
// removed yet sets no minimum, whereas an unclosed or upper-case directive stays as ordinary text.
// Line endings become plain line feeds and trailing ones are trimmed.
TEST(ManifestEvaluation, MinimumSupportedDirective) {
  struct Case {
    const char* notes;
    const char* want_notes;
    std::optional<std::string> want_min;
  } cases[] = {
      {"[min_supported: v2.0.0] Security fix\r\nDetails", "Security fix\nDetails", "2.0.0"},
      {"  [min_supported:1.0.0]\n[min_supported: 2.1.0 ]\nBody\n", "Body", "2.1.0"},
      {"[min_supported: nope] dropped value\nkeep", "dropped value\nkeep", std::nullopt},
      {"[min_supported: 2.0.0\nno close", "[min_supported: 2.0.0\nno close", std::nullopt},
      {"[MIN_SUPPORTED: 2.0.0]\n", "[MIN_SUPPORTED: 2.0.0]", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = extract_min_supported_directive(c.notes);
    EXPECT_EQ(d.notes, c.want_notes) << c.notes;
    EXPECT_EQ(d.min_supported, c.want_min) << c.notes;
  }
  // In the raw string, \n is the two-character JSON escape; the manifest reader turns it into the
  // line feed expected in the offer's notes.
  std::string notes = R"(,"notes":"[min_supported: v2.0.0] Security fix\nDetails")";
  auto offer = std::get<AppUpdateInfo>(evaluate_manifest_for_client(manifest("3.0.0", notes), client()));
  EXPECT_FALSE(offer.mandatory);
  EXPECT_EQ(offer.minSupportedVersion, "2.0.0");
  EXPECT_EQ(offer.notes, "Security fix\nDetails");
  // The minimum of 2.0.0 leaves 2.1.7 free to skip the update but makes it mandatory for 1.9.9.
  // The manifest's own mandatory flag forces it without any minimum.
  ClientFacts old = client();
  old.current_version = "1.9.9";
  EXPECT_TRUE(std::get<AppUpdateInfo>(evaluate_manifest_for_client(manifest("3.0.0", notes), old)).mandatory);
  EXPECT_TRUE(std::get<AppUpdateInfo>(evaluate_manifest_for_client(manifest("3.0.0", R"(,"mandatory":true)"), client()))
                  .mandatory);
}

// A page is kept if it is HTTPS and on the endpoint's host, or if it lies in the project's
// repository or Pages site; otherwise the default download page replaces it. Hosts compare without
// regard to case, but a differing port is refused, and so is an address with user information even
// when the endpoint carries the same.
TEST(ManifestEvaluation, ManualDownloadPage) {
  std::string download_page = std::string(kPagesSiteBase) + "/#download";
  struct Case {
    std::string page;
    std::string endpoint;
    std::string want;
  } cases[] = {
      {"https://elsewhere.example/dl", kEndpoint, download_page},
      {"https://updates.example/dl", kEndpoint, "https://updates.example/dl"},
      {"https://UPDATES.example/dl", kEndpoint, "https://UPDATES.example/dl"},
      {"https://updates.example:8443/dl", kEndpoint, download_page},
      {"https://user@updates.example/dl", "https://user@updates.example/m.json", download_page},
      {"http://updates.example/dl", kEndpoint, download_page},
      {std::string(kReleaseRepository) + "/releases/tag/v3", kEndpoint, std::string(kReleaseRepository) + "/releases/tag/v3"},
      {std::string(kPagesSiteBase) + "/notes", kEndpoint, std::string(kPagesSiteBase) + "/notes"},
      // An endpoint on a mirror or the release host vouches for no page of its own host.
      {std::string(kFirstMirrorPrefix) + "x", std::string(kFirstMirrorPrefix) + "m.json", download_page},
      {std::string(kReleaseHostPrefix) + "someone/else", std::string(kReleaseHostPrefix) + "a/m.json", download_page},
  };
  for (const auto& c : cases) {
    std::string doc = manifest("3.0.0", R"(,"fallback_browser_url":")" + c.page + "\"");
    auto offer = std::get<AppUpdateInfo>(evaluate_manifest_for_client(doc, client(ReleaseChannel::Stable, 0, c.endpoint)));
    EXPECT_EQ(offer.fallbackBrowserUrl, c.want) << c.page << " from " << c.endpoint;
  }
  // A manifest that names no page gets the same default as one whose page is refused.
  EXPECT_EQ(std::get<AppUpdateInfo>(evaluate_manifest_for_client(manifest("3.0.0"), client())).fallbackBrowserUrl,
            download_page);
}

}  // namespace
}  // namespace kivo::app_updater
