/*
 * Pins the program's fixed identity values and checks the parsers and the assembly around them.
 * Versions are read either strictly or, for release names, forgivingly; both ways yield a SemVer,
 * which compare_semver orders with -1, 0 or 1. The last test builds the whole context from a table
 * and raw icon bytes and looks at what ends up in it.
 */
#include <gtest/gtest.h>

#include "app_config/app_context.hpp"
#include "app_config/config_error.hpp"
#include "app_config/identity.hpp"

namespace kivo::app_config {
namespace {

TEST(Identity, IdentifierIsEighteenCharacterReverseDns) {
  EXPECT_EQ(kIdentifier.size(), 18u);
  // Lower-case labels separated by dots, at least three of them, none empty.
  int labels = 1;
  // Starting from a dot makes a leading dot look like two in a row, so an empty first label fails
  // inside the loop. The check after the loop catches an empty last label.
  char prev = '.';
  for (char c : kIdentifier) {
    if (c == '.') {
      EXPECT_NE(prev, '.');
      ++labels;
    } else {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << c;
    }
    prev = c;
  }
  EXPECT_NE(prev, '.');
  EXPECT_GE(labels, 3);
}

TEST(Identity, ConfigAndPackageCarryTheFixedValues) {
  EmbeddedAppConfig c = make_embedded_config();
  EXPECT_EQ(c.product_name, "KivoTovli");
  EXPECT_EQ(c.version, "2.1.7");
  EXPECT_EQ(c.identifier, kIdentifier);
  EXPECT_FALSE(c.security.content_security_policy.has_value());
  EXPECT_FALSE(c.security.dev_content_security_policy.has_value());
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_FALSE(c.security.page_isolation);
  EXPECT_TRUE(c.security.capabilities.empty());
  EXPECT_TRUE(c.macos_private_api);
  EXPECT_FALSE(c.global_page_interface);
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_EQ(c.frontend_dist, "../dist");
  ASSERT_EQ(c.windows.size(), 2u);
  EXPECT_EQ(c.windows[0].label, "pet");
  EXPECT_EQ(c.windows[1].label, "optimizer");

  PackageIdentity p = make_package_identity();
  EXPECT_EQ(p.name, "KivoTovli");
  // The same version as the text in the config above, held here as numbers; a new version must
  // change both.
  EXPECT_EQ(p.version, (SemVer{2, 1, 7, "", ""}));
  EXPECT_EQ(p.description, "Kivo · 桌面伴侣与专业角色提示词优化助手");
  EXPECT_EQ(p.package_name, "kivo-tovli");
  EXPECT_FALSE(p.authors.empty());
}

TEST(SemVer, ParsesStrictly) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Leading zeros are refused in the three numbers and in a numeric prerelease part ("-01") but
  // allowed in build data ("+001"). The 20-digit number does not fit 64 bits and is refused
  // instead of wrapping.
  const Case cases[] = {
      {"2.1.7", true},        {"0.0.0", true},          {"10.20.30-rc.1+build.5", true},
      {"1.0.0-alpha-1", true}, {"1.0.0+001", true},     {"2.1", false},
      {"2.1.7.1", false},     {"02.1.7", false},        {"2.1.7-", false},
      {"2.1.7-rc..1", false}, {"2.1.7-01", false},      {"v2.1.7", false},
      {"2.1.7 ", false},      {"", false},              {"2.x.7", false},
      {"99999999999999999999.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.ok) << c.text;
  auto v = parse_semver("10.20.30-rc.1+build.5");
  ASSERT_TRUE(v);
  // The prerelease and build parts are stored without their "-" and "+".
  EXPECT_EQ(*v, (SemVer{10, 20, 30, "rc.1", "build.5"}));
}

TEST(SemVer, ComparesByPrecedence) {
  // Numeric parts compare as numbers, so beta.2 comes before beta.11. A number ranks below a word,
  // a shorter list below its extension, and any prerelease below its release.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1",
                             "1.2.0", "2.1.7", "10.0.0"};
  // Compares neighbours only, 11 pairs for the 12 versions, each in both directions.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]);
    auto b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semver(*a, *b), -1) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_semver(*b, *a), 1);
  }
  // Build data has no say in the order, so versions that differ only there compare as equal.
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), 0);
}

TEST(SemVer, ReleaseVersionsAreReadForgivingly) {
  struct Case {
    const char* text;
    std::optional<SemVer> want;
  };
  // Surrounding space, a leading v of either case and leading zeros are dropped, the prerelease is
  // lowered and the build data is thrown away. Three numbers are still required.
  const Case cases[] = {
      {"2.1.7", SemVer{2, 1, 7, "", ""}},
      {"  v2.1.7\n", SemVer{2, 1, 7, "", ""}},
      {"V02.01.007", SemVer{2, 1, 7, "", ""}},
      {"2.1.8-RC.1+build.9", SemVer{2, 1, 8, "rc.1", ""}},
      {"2.1", std::nullopt},
      {"v", std::nullopt},
      {"2.1.x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_release_version(c.text), c.want) << c.text;
  // The strict parser refuses a prerelease like "rc.01"; here it is accepted and ranks the same as
  // "rc.1".
  EXPECT_EQ(compare_semver(*parse_release_version("2.1.8-rc.01"), *parse_release_version("2.1.8-rc.1")), 0);
  EXPECT_EQ(compare_semver(*parse_release_version("2.1.8-rc.2"), *parse_release_version("2.1.8-rc.10")), -1);
}

TEST(ParseUrl, AcceptsHttpAddressesOnly) {
  auto dev = parse_url(kDevServerUrl);
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->scheme, "http");
  EXPECT_EQ(dev->path, "/");
  auto full = parse_url("https://example.com:8443/a/b");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->host, "example.com");
  EXPECT_EQ(full->port, 8443u);
  EXPECT_EQ(full->path, "/a/b");
  // Refused are a missing or different scheme, an empty host, ports outside 1 to 65535 or with
  // stray letters, user names and spaces.
  for (const char* bad : {"", "localhost:1420", "ftp://x", "http://", "http://a:0", "http://a:65536",
                          "http://a:12x", "http://user@host/", "http://bad host/"}) {
    EXPECT_FALSE(parse_url(bad)) << bad;
  }
}

TEST(AppContext, TakesTheTableAsGivenAndChecksTheIcon) {
  // 32 by 32 pixels of four bytes each, 4096 in all.
  std::string icon(32 * 32 * 4, '\x7f');
  AppContext ctx = build_context(AssetTable{}, icon);
  EXPECT_EQ(ctx.assets.size(), 0u);
  ASSERT_TRUE(ctx.default_icon);
  EXPECT_EQ(ctx.default_icon->width, 32u);
  EXPECT_EQ(ctx.default_icon->rgba.size(), 4096u);
  EXPECT_FALSE(ctx.page_isolation);
  EXPECT_EQ(ctx.grant.key_count(), 110u);
  EXPECT_EQ(ctx.config.windows.size(), 2u);

  // Having no icon is allowed and leaves the field empty, whereas an icon one byte short of 4096
  // is an error.
  EXPECT_FALSE(build_context(AssetTable{}, std::nullopt).default_icon);
  EXPECT_THROW(build_context(AssetTable{}, std::string(4095, '\0')), ConfigError);
}

}  // namespace
}  // namespace kivo::app_config
