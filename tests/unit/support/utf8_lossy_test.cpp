/*
 * Checks how broken UTF-8 is repaired and measured. The same inputs go through whole-string
 * repair, appending and decoding to code points, which must agree; the other tests look at where a
 * valid prefix stops and at stepping through text by index.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/unicode.hpp"

namespace kivo::support {
namespace {

// The UTF-8 bytes of U+FFFD; expected outputs repeat it once per replacement.
const std::string R = "\xEF\xBF\xBD";

TEST(Utf8Lossy, OneReplacementPerMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii, long enough for the fast path", "plain ascii, long enough for the fast path"},
      {"é启😀", "é启😀"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC0\xAF", R + R},                    // overlong lead never starts a character
      {"\xE0\x80\xAF", R + R + R},            // overlong second byte
      {"\xED\xA0\x80", R + R + R},            // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},    // above U+10FFFF
      {"\xE2\x82" "x", R + "x"},              // cut short, then ASCII: one replacement
      {"\xF0\x9F\x98", R},                    // cut short by the end
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", R + "😀"},
      {"\x80\x80", R + R},                    // stray continuations count one each
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
    // Starts non-empty to show that the repair is appended and does not overwrite.
    std::string appended = "x";
    append_utf8_lossy(c.in, appended);
    EXPECT_EQ(appended, "x" + c.out);
    // Decoding to code points and back agrees with the byte-level repair.
    std::string round;
    for (char32_t cp : decode_utf8_lossy(c.in)) append_utf8(round, cp);
    EXPECT_EQ(round, c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8Lossy, PrefixTellsInvalidFromCutShort) {
  // One more continuation byte could complete E2 82, so the stop is incomplete and covers both
  // bytes.
  auto p = valid_utf8_prefix("abc\xE2\x82");
  EXPECT_EQ(p.valid, 3u);
  EXPECT_EQ(p.stop, Utf8Prefix::Stop::incomplete);
  EXPECT_EQ(p.stop_len, 2u);

  // 28 is no continuation byte, so only the lead E2 is invalid and the stop length is 1.
  p = valid_utf8_prefix("abcdefghij\xE2\x28");
  EXPECT_EQ(p.valid, 10u);
  EXPECT_EQ(p.stop, Utf8Prefix::Stop::invalid);
  EXPECT_EQ(p.stop_len, 1u);

  p = valid_utf8_prefix("é启");
  // The prefix is counted in bytes, 2 + 3, not in characters.
  EXPECT_EQ(p.valid, 5u);
  EXPECT_EQ(p.stop, Utf8Prefix::Stop::none);
}

TEST(Utf8Lossy, CodePointsDecodeAndEncodeAtEveryLength) {
  std::size_t i = 0;
  // One character of each encoded length, so the index ends at 1 + 2 + 3 + 4 = 10.
  const std::string s = "A\u00e9\u542f\U0001F600";
  EXPECT_EQ(next_code_point_lossy(s, i), U'A');
  EXPECT_EQ(next_code_point_lossy(s, i), U'\u00e9');
  EXPECT_EQ(next_code_point_lossy(s, i), U'\u542f');
  EXPECT_EQ(next_code_point_lossy(s, i), U'\U0001F600');
  EXPECT_EQ(i, s.size());
  std::string out;
  for (char32_t c : {U'A', U'\u00e9', U'\u542f', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, s);
}

}  // namespace
}  // namespace kivo::support
