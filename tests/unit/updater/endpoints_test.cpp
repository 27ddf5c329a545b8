/*
 * Pins down how the updater picks and forms its addresses: the built-in lists for each channel,
 * the cleaning of user and environment entries, the order in which these are merged, the filling
 * of templates, the HTTPS rule and the user agent. Environment values come in through a lookup
 * function, so the process's own variables play no part in the expected lists.
 */
#include <gtest/gtest.h>

#include <map>

#include "updater/endpoints.hpp"
#include "updater/update_target.hpp"

namespace kivo::app_updater {
namespace {

// The map is captured by value, so the lookup outlives the argument it was made from. A missing
// name gives nullopt, which is distinct from a variable that is set but blank.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Endpoints, BuiltInListsPerChannel) {
  std::string releases = std::string(kReleaseRepository) + "/releases";
  std::vector<std::string> stable{
      std::string(kPagesSiteBase) + "/updates/latest-stable.json",
      std::string(kFirstMirrorPrefix) + releases + "/latest/download/latest-stable.json",
      std::string(kSecondMirrorPrefix) + releases + "/latest/download/latest-stable.json",
      releases + "/latest/download/latest-stable.json",
      releases + "/latest/download/latest.json",
  };
  // The two stable manifests come after the four beta ones; comparing vectors checks this order as
  // well as the content.
  std::vector<std::string> beta{
      std::string(kPagesSiteBase) + "/updates/latest-beta.json",
      std::string(kFirstMirrorPrefix) + releases + "/download/channel-beta/latest-beta.json",
      std::string(kSecondMirrorPrefix) + releases + "/download/channel-beta/latest-beta.json",
      releases + "/download/channel-beta/latest-beta.json",
      std::string(kPagesSiteBase) + "/updates/latest-stable.json",
      releases + "/latest/download/latest-stable.json",
  };
  EXPECT_EQ(resolve_effective_updater_endpoints(ReleaseChannel::Stable, "", env_of({})), stable);
  EXPECT_EQ(resolve_effective_updater_endpoints(ReleaseChannel::Beta, "", env_of({})), beta);
}

TEST(Endpoints, NormalisingUserEndpoints) {
  // A base address loses outer blanks and trailing slashes and gains the manifest path, with
  // {{channel}} left unexpanded. An address whose path ends in .json, in either case and even
  // before a query, or that holds a placeholder is kept. Other schemes and entries with nothing
  // left after trimming give nullopt.
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"https://mirror.example/kivo", "https://mirror.example/kivo/updates/latest-{{channel}}.json"},
      {"  https://mirror.example/kivo///  ", "https://mirror.example/kivo/updates/latest-{{channel}}.json"},
      {"https://m.example/feed/Latest.JSON?token=1", "https://m.example/feed/Latest.JSON?token=1"},
      {"https://m.example/{{current_version}}/m", "https://m.example/{{current_version}}/m"},
      {"HTTPS://M.example/base", "HTTPS://M.example/base/updates/latest-{{channel}}.json"},
      {"https://m.example/a.json/", "https://m.example/a.json"},
      {"http://m.example/base", std::nullopt},
      {"ftp://m.example/a.json", std::nullopt},
      {"   ", std::nullopt},
      {"///", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_mirror_endpoint(c.in), c.out) << c.in;
}

TEST(Endpoints, ConfiguredEntriesComeFirstOnceEach) {
  auto builtin = default_builtin_channel_endpoints(ReleaseChannel::Stable);
  auto env = env_of({{"KIVO_UPDATE_PRIMARY_ENDPOINT", " https://env-a.example/x.json "},
                     {"KIVO_UPDATE_FALLBACK_ENDPOINT", "https://env-a.example/x.json"}});
  auto list = resolve_effective_updater_endpoints(ReleaseChannel::Stable, "https://custom.example", env);
  // One custom entry, one from the environment and five built in make seven.
  ASSERT_EQ(list.size(), 7u);  // the fallback variable repeats the primary one
  EXPECT_EQ(list[0], "https://custom.example/updates/latest-{{channel}}.json");
  EXPECT_EQ(list[1], "https://env-a.example/x.json");
  EXPECT_EQ(list[2], builtin[0]);

  // A custom endpoint equal to a built-in one stands once, in front.
  auto same = resolve_effective_updater_endpoints(ReleaseChannel::Stable, builtin[3], env_of({}));
  // builtin[3] already ends in .json, so cleaning leaves it unchanged and its later copy is
  // dropped: 1 + 4 = 5.
  ASSERT_EQ(same.size(), 5u);
  EXPECT_EQ(same[0], builtin[3]);

  // Blank and insecure environment values are ignored.
  auto ignored = resolve_effective_updater_endpoints(
      ReleaseChannel::Stable, "http://plain.example",
      env_of({{"KIVO_UPDATE_PRIMARY_ENDPOINT", "  "}, {"KIVO_UPDATE_FALLBACK_ENDPOINT", "http://x.example"}}));
  EXPECT_EQ(ignored, builtin);

  // One environment endpoint: it is primary and the first built-in the fallback.
  auto pair = configured_updater_endpoints_for_channel(
      ReleaseChannel::Beta, "", env_of({{"KIVO_UPDATE_FALLBACK_ENDPOINT", "https://only.example/m.json"}}));
  EXPECT_EQ(pair.first, "https://only.example/m.json");
  EXPECT_EQ(pair.second, default_builtin_channel_endpoints(ReleaseChannel::Beta)[0]);
}

TEST(Endpoints, TemplateExpansionAndHttpsRule) {
  // Both uses of {{channel}} are filled, while the unknown {{other}} stays as written.
  EXPECT_EQ(expand_endpoint_template("https://h/{{target}}/{{arch}}/{{current_version}}/{{channel}}/{{other}}/{{channel}}",
                                     "darwin", "aarch64", "2.1.7", ReleaseChannel::Beta),
            "https://h/darwin/aarch64/2.1.7/beta/{{other}}/beta");
  for (const char* ok : {"https://a", " HTTPS://A/b ", "hTtPs://x"}) EXPECT_TRUE(is_allowed_download_url(ok)) << ok;
  for (const char* bad : {"", "http://a", "https:/a", "file:///x", " ftp://https://"})
    EXPECT_FALSE(is_allowed_download_url(bad)) << bad;
}

TEST(Endpoints, UserAgentNamesTheBuildTarget) {
  EXPECT_EQ(update_user_agent(), "KivoTovli/2.1.7 (" + platform_key() + ")");
  EXPECT_EQ(platform_key(), std::string(KIVO_UPDATE_TARGET) + "-" + KIVO_UPDATE_ARCH);
}

}  // namespace
}  // namespace kivo::app_updater
