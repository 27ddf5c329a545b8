/*
 * Checks how JSON text becomes typed records and how records are written back. The Codec
 * specialisations tie the local types to their JSON names, and read, decode and to_string work
 * from those field lists. The tests cover defaults, aliases, exact error texts with positions, the
 * positional array form, integer ranges and a round trip. The error texts are compared whole, so a
 * change of wording or of a codec's name breaks them.
 */
#include <gtest/gtest.h>

#include "support/json.hpp"

namespace {

enum class Channel { Stable, Beta };

struct Asset {
  std::string url;
  std::string signature;
  std::vector<std::string> fallback_urls;
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // The initialisers below are what a defaulted field keeps when its key is absent: a manifest
  // without "rollout" reads as 100.
  std::uint8_t rollout = 100;
  Channel channel = Channel::Stable;
  std::map<std::string, Asset> platforms;
  bool flag = false;
  float volume = 0.42f;
};

}  // namespace

// Specialisations of a template in kivo::json cannot be written inside the unnamed namespace, so
// that one is closed first. They must also come before the first read or decode that uses them.
template <>
struct kivo::json::Codec<Channel> : kivo::json::Enum<Channel> {
  static constexpr std::string_view name = "ReleaseChannel";
  // Matching is exact in case, so "Beta" is refused, and the error lists the variants in this
  // order.
  static constexpr std::array variants{std::pair{Channel::Stable, std::string_view("stable")},
                                       std::pair{Channel::Beta, std::string_view("beta")}};
};

template <>
struct kivo::json::Codec<Asset> : kivo::json::Record<Asset> {
  // This name, not the C++ type's, appears in errors, as in "expected struct PlatformAsset".
  static constexpr std::string_view name = "PlatformAsset";
  // The order here is a contract: array input is matched to it by position and output follows it.
  // Reordering fields changes both forms.
  static constexpr auto fields = std::make_tuple(
      field("url", &Asset::url), field("signature", &Asset::signature),
      field("fallback_urls", &Asset::fallback_urls).alias("fallbackUrls").defaulted());
};

template <>
struct kivo::json::Codec<Manifest> : kivo::json::Record<Manifest> {
  static constexpr std::string_view name = "WireManifest";
  // An empty `notes` is left out of the output, while an empty `pub_date` is written as null.
  static constexpr auto fields = std::make_tuple(
      field("version", &Manifest::version), field("notes", &Manifest::notes).skip_if_none(),
      field("pub_date", &Manifest::pub_date).alias("pubDate"),
      field("rollout", &Manifest::rollout).defaulted(), field("channel", &Manifest::channel).defaulted(),
      field("platforms", &Manifest::platforms).defaulted(), field("flag", &Manifest::flag).defaulted(),
      field("volume", &Manifest::volume).defaulted());
};

namespace kivo::json {
namespace {

TEST(JsonCodec, ReadsObjectFormWithDefaultsAliasesAndUnknownKeys) {
  auto m = read<Manifest>(R"({"version":"2.1.8","pubDate":"x","extra":{"deep":[1,{}]},
      "platforms":{"a":{"url":"u","signature":"s","fallbackUrls":["f"]},"a":{"url":"u2","signature":"s2"}}})");
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->version, "2.1.8");
  EXPECT_FALSE(m->notes.has_value());
  EXPECT_EQ(m->pub_date, "x");
  EXPECT_EQ(m->rollout, 100);
  // The later entry replaces the earlier one whole: fallback_urls is empty because "f" from the
  // first "a" is not merged in.
  EXPECT_EQ(m->platforms.at("a").url, "u2");  // a repeated map key keeps the later entry
  EXPECT_TRUE(m->platforms.at("a").fallback_urls.empty());
}

// The column is that of the last character of the offending token: in the `flag` case the 1 is the
// 23rd character, and a missing field is reported at the object's closing brace. An alias and its
// field count as the same key, so `pubDate` followed by `pub_date` is a duplicate reported under
// the declared name. A default covers an absent key only; an explicit null for `fallback_urls` is
// still a type error.
TEST(JsonCodec, ErrorTexts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"notes":"n"})", "missing field `version` at line 1 column 13"},
      {R"({"version":"1","pubDate":"a","pub_date":"b"})", "duplicate field `pub_date` at line 1 column 39"},
      {R"({"version":"1","version":"2"})", "duplicate field `version` at line 1 column 24"},
      {R"({"version":"1","flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 23"},
      {R"({"version":"1","channel":"Beta"})", "unknown variant `Beta`, expected one of `stable`, `beta` at line 1 column 31"},
      {R"({"version":"1","rollout":256})", "invalid value: integer `256`, expected u8 at line 1 column 28"},
      {R"({"version":"1","rollout":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 27"},
      {R"({"version":"1","rollout":50.5})", "invalid type: floating point `50.5`, expected u8 at line 1 column 29"},
      {R"({"version":"1","rollout":"5"})", "invalid type: string \"5\", expected u8 at line 1 column 28"},
      {R"({"version":"1","platforms":{"x":{"url":"u"}}})", "missing field `signature` at line 1 column 43"},
      {R"({"version":"1","platforms":{"x":{"url":"u","signature":"s","fallback_urls":null}}})",
       "invalid type: null, expected a sequence at line 1 column 79"},
      {R"({"version":"1","platforms":[]})", "invalid type: sequence, expected a map at line 1 column 29"},
      {R"("x")", "invalid type: string \"x\", expected struct WireManifest at line 1 column 3"},
      {R"({"version":"1","platforms":{"x":5}})", "invalid type: integer `5`, expected struct PlatformAsset at line 1 column 33"},
  };
  for (const auto& c : cases) {
    auto m = read<Manifest>(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_EQ(m.error().text(), c.error) << c.text;
  }
}

TEST(JsonCodec, ArrayFormFillsFieldsInOrder) {
  // Two elements are enough because the third field has a default.
  auto a = read<Asset>(R"(["u","s"])");
  ASSERT_TRUE(a.ok()) << a.error().text();
  EXPECT_EQ(a->signature, "s");
  // One element leaves `signature`, which has no default, unfilled; the message still counts all
  // three declared fields.
  auto short_form = read<Asset>(R"(["u"])");
  ASSERT_FALSE(short_form.ok());
  EXPECT_EQ(short_form.error().message, "invalid length 1, expected struct PlatformAsset with 3 elements");
  auto long_form = read<Asset>(R"(["u","s",[],4])");
  ASSERT_FALSE(long_form.ok());
  EXPECT_EQ(long_form.error().message, "invalid length 4, expected fewer elements in array");
}

TEST(JsonCodec, IntegersOnlyFromIntegerLiterals) {
  // The spelling decides, not the value: 1.0 is whole but is a float literal. The pairs that
  // follow test each limit and the number just past it.
  EXPECT_FALSE(decode<std::uint32_t>(*parse("1.0")).ok());
  EXPECT_EQ(*decode<std::uint32_t>(*parse("4294967295")), 4294967295u);
  EXPECT_FALSE(decode<std::uint32_t>(*parse("4294967296")).ok());
  EXPECT_EQ(*decode<std::int32_t>(*parse("-2147483648")), INT32_MIN);
  EXPECT_FALSE(decode<std::int32_t>(*parse("-2147483649")).ok());
  EXPECT_DOUBLE_EQ(*decode<double>(*parse("3")), 3.0);  // floats accept integer literals
  // This is 2^64 - 1, which parses but is too large for a signed 64-bit integer.
  EXPECT_FALSE(decode<std::int64_t>(*parse("18446744073709551615")).ok());
}

TEST(JsonCodec, DecodeOfInMemoryValueHasNoPosition) {
  // The value never came from text, so the error has no line or column to add.
  auto r = decode<bool>(Value("yes"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "invalid type: string \"yes\", expected a boolean");
}

// Widened to double, 0.42f would print as 0.4199999..., so the expected 0.42 shows that a float is
// written with the digits its own precision needs.
TEST(JsonCodec, EncodeWritesDeclaredOrderAndSinglePrecision) {
  Manifest m;
  m.version = "1";
  m.pub_date = std::nullopt;
  m.platforms["p"] = Asset{"u", "s", {"f"}};
  EXPECT_EQ(to_string(m),
            R"({"version":"1","pub_date":null,"rollout":100,"channel":"stable","platforms":{"p":{"url":"u","signature":"s","fallback_urls":["f"]}},"flag":false,"volume":0.42})");
  // Reading the output back proves that the null `pub_date` and the omitted `notes` are both
  // accepted.
  auto back = read<Manifest>(to_string(m));
  ASSERT_TRUE(back.ok());
  EXPECT_FLOAT_EQ(back->volume, 0.42f);
}

}  // namespace
}  // namespace kivo::json
