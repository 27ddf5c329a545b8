/*
 * Tests the pieces that manifest evaluation rests on: the strict JSON reader, the parsing and
 * ordering of release versions, and the bucket derived from a client id. The reader tests pin
 * exact error texts as well as accepted input, so rewording a message breaks them. The version
 * tests compare parsed values pairwise, and the bucket test recomputes the expected number from
 * the digest.
 */
#include <gtest/gtest.h>

#include "app_config/semver.hpp"
#include "updater/manifest.hpp"
#include "updater/rollout.hpp"
#include "support/sha256.hpp"

namespace kivo::app_updater {
namespace {

// The reader's message without its " at line L column C" suffix.
std::string error_of(const char* doc) {
  // Success yields an empty string, which differs from every expected message. If the position
  // suffix is absent, find returns npos and substr keeps the whole text.
  auto r = read_manifest(doc);
  if (r) return "";
  return r.error().substr(0, r.error().find(" at line"));
}

// Both spellings of a member fill one field, so using the two together is a duplicate, and the
// error gives the snake_case name whichever came first. Names are case-sensitive: "Version" is an
// unknown key and leaves version missing. A platform entry needs its own url and signature even
// when the top level has both.
TEST(ManifestReader, RejectionsNameTheField) {
  struct Case {
    const char* doc;
    const char* error;
  } cases[] = {
      {R"({"version":"1.0.0","pubDate":"a","pub_date":"b"})", "duplicate field `pub_date`"},
      {R"({"version":"1.0.0","fallbackUrls":[],"fallback_urls":[]})", "duplicate field `fallback_urls`"},
      {R"({"version":"1.0.0","rollout_percentage":1,"rolloutPercentage":2})", "duplicate field `rollout_percentage`"},
      {R"({"version":"1.0.0","fallbackBrowserUrl":"x","fallback_browser_url":"y"})",
       "duplicate field `fallback_browser_url`"},
      {R"({"version":"1.0.0","version":"1.0.1"})", "duplicate field `version`"},
      {R"({"notes":"x"})", "missing field `version`"},
      {R"({"Version":"1.0.0"})", "missing field `version`"},
      {R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"signature":"s"}}})", "missing field `url`"},
      {R"({"version":"1.0.0","url":"u","signature":"s","platforms":{"x":{"url":"u"}}})", "missing field `signature`"},
      {R"({"version":"1.0.0","platforms":{"x":{"url":"u","signature":"s","fallbackUrls":[],"fallback_urls":[]}}})",
       "duplicate field `fallback_urls`"},
      {R"({"version":"1.0.0","fallback_urls":null})", "invalid type: null, expected a sequence"},
      {R"({"version":null})", "invalid type: null, expected a string"},
      {R"([])", "invalid length 0, expected struct WireManifest with 11 elements"},
      {R"("1.0.0")", "invalid type: string \"1.0.0\", expected struct WireManifest"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.doc), c.error) << c.doc;
}

// The reader checks only that the number fits in a byte, so 101 to 255 pass here. Null is accepted
// as well, but fractions and quoted numbers are not.
TEST(ManifestReader, RolloutPercentageIsAByte) {
  for (const char* ok : {"0", "100", "255", "null"}) {
    std::string doc = std::string(R"({"version":"1.0.0","rolloutPercentage":)") + ok + "}";
    EXPECT_TRUE(read_manifest(doc)) << ok;
  }
  for (const char* bad : {"256", "-1", "50.5", "\"50\""}) {
    std::string doc = std::string(R"({"version":"1.0.0","rollout_percentage":)") + bad + "}";
    EXPECT_FALSE(read_manifest(doc)) << bad;
  }
}

TEST(ManifestReader, DefaultsAliasesAndUnknownKeys) {
  auto only = read_manifest(R"({"version":"2.2.0"})");
  ASSERT_TRUE(only);
  EXPECT_TRUE(only->fallback_urls.empty());
  EXPECT_FALSE(only->url || only->signature || only->platforms || only->mandatory || only->rollout_percentage);

  // "MANDATORY" is skipped as an unknown key, so its string value raises no type error and the
  // real member after it is no duplicate. Unknown keys are also skipped inside a platform entry,
  // and whitespace after the closing brace is allowed.
  auto full = read_manifest(R"({"version":"2.2.0","notes":null,"fallbackUrls":["a"],"MANDATORY":"x",
      "extra":{"deep":[1,{"x":null}]},"platforms":{"k":{"url":"1","signature":"s","junk":[]},
      "k":{"url":"2","signature":"t"}},"mandatory":null,"fallbackBrowserUrl":"p"} )");
  ASSERT_TRUE(full) << full.error();
  EXPECT_FALSE(full->notes);
  EXPECT_EQ(full->fallback_urls, std::vector<std::string>{"a"});
  EXPECT_FALSE(full->mandatory);
  EXPECT_EQ(full->platforms->at("k").url, "2");  // a repeated platform key keeps the later entry
  EXPECT_EQ(full->fallback_browser_url, "p");

  // An array supplies the fields by position, version first and notes second. It may stop early
  // because the remaining fields have defaults.
  auto array = read_manifest(R"(["2.2.0","n"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->notes, "n");
  EXPECT_FALSE(read_manifest(R"({"version":"2.2.0"} x)"));
}

TEST(ReleaseVersions, PrecedenceChain) {
  // A numeric prerelease part sorts below a word, numbers compare by value so beta.2 precedes
  // beta.11, a longer list follows its own prefix, and the plain release follows all its
  // prereleases.
  const char* ascending[] = {"2.1.9",        "2.2.0-1",     "2.2.0-alpha", "2.2.0-alpha.1", "2.2.0-alpha.beta",
                             "2.2.0-beta",   "2.2.0-beta.2", "2.2.0-beta.11", "2.2.0-rc",    "2.2.0-rc.1",
                             "2.2.0-rc.9",   "2.2.0-rc.10", "2.2.0",       "2.2.1",         "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = app_config::parse_release_version(ascending[i]);
    auto b = app_config::parse_release_version(ascending[i + 1]);
    // Stops the test before the dereferences below, which need both versions to have parsed.
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(app_config::compare_semver(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(app_config::compare_semver(*b, *a), 0);
  }
  auto same = [](const char* x, const char* y) {
    return app_config::compare_semver(*app_config::parse_release_version(x), *app_config::parse_release_version(y)) == 0;
  };
  // Leading v letters, build metadata, prerelease letter case and leading zeros make no
  // difference. Among the rejected inputs below, 18446744073709551616 is 2^64, one more than a
  // 64-bit part can hold.
  EXPECT_TRUE(same("vV2.2.0+build.7", "2.2.0"));
  EXPECT_TRUE(same("2.2.0-RC.1", "2.2.0-rc.1"));
  EXPECT_TRUE(same("02.2.0", "2.2.0"));
  for (const char* bad : {"2.2", "2.2.0.1", "", "v", "2.2.x", "2. 2.0", "2.2.18446744073709551616", "-1.0.0"})
    EXPECT_FALSE(app_config::parse_release_version(bad)) << bad;
}

TEST(Rollout, BucketIsSha256OfTheTrimmedId) {
  const char* id = "6f1c2e0a-1b2c-4d5e-8f90-123456789abc";
  auto digest = support::sha256(std::string_view(id));
  std::uint64_t n = 0;
  // Packs the first eight digest bytes with the first as the most significant; reversing the order
  // would move clients to other buckets. The remainder lies in 0 to 99, and for "abc" it is 74.
  for (int i = 0; i < 8; ++i) n = (n << 8) | digest[i];
  EXPECT_EQ(rollout_bucket(id), n % 100);
  EXPECT_EQ(rollout_bucket(std::string("  ") + id + "\n"), rollout_bucket(id));
  // Fixed vector: the first 8 bytes of SHA-256("abc") are ba7816bf8f01cfea.
  EXPECT_EQ(rollout_bucket("abc"), 0xba7816bf8f01cfeaULL % 100);
}

}  // namespace
}  // namespace kivo::app_updater
