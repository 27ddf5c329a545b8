/*
 * Pins the results of the text helpers with literal inputs: percent decoding, replacement in
 * place, trimming, lowering and hex digits. The tests share no state.
 */
#include <gtest/gtest.h>

#include "support/text.hpp"

namespace kivo::support {
namespace {

TEST(Text, PercentDecodeKeepsMalformedEscapesAndReadsPlusOnlyWhenAsked) {
  struct Case {
    const char* in;
    // The same input is decoded twice, with plus signs kept and with them read as spaces.
    // `%zz%2B+` gives `%zz++` and `%zz+ `: a plus that comes from %2B stays a plus in both.
    std::string literal, form;
  } cases[] = {
      {"%41%62c", "Abc", "Abc"},
      {"100%", "100%", "100%"},
      {"%4", "%4", "%4"},
      {"a%4", "a%4", "a%4"},
      {"%zz%2B+", "%zz++", "%zz+ "},
      {"%E2%9C%93", "\u2713", "\u2713"},
      {"%00%ff", std::string("\0\xff", 2), std::string("\0\xff", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.in), c.literal) << c.in;
    EXPECT_EQ(percent_decode(c.in, PlusSign::space), c.form) << c.in;
  }
}

TEST(Text, ReplaceAllNeverRescansWhatItInserted) {
  std::string s = "{{a}} and {{a}}";
  replace_all(s, "{{a}}", "{{a}}{{a}}");
  EXPECT_EQ(s, "{{a}}{{a}} and {{a}}{{a}}");
  // An empty pattern has to leave the string as it was.
  replace_all(s, "", "x");
  EXPECT_EQ(s, "{{a}}{{a}} and {{a}}{{a}}");
  std::string t = "aaa";
  replace_all(t, "a", "");
  EXPECT_EQ(t, "");
}

TEST(Text, AsciiLowerTrimAndHexDigits) {
  EXPECT_EQ(trim_ascii_space(" \t\r\n\v\fContent-Length: 3 \r\n"), "Content-Length: 3");
  EXPECT_EQ(trim_ascii_space("\u00a0x\u00a0"), "\u00a0x\u00a0");  // Unicode spaces stay
  EXPECT_EQ(trim_ascii_space(" \t "), "");
  EXPECT_EQ(ascii_lower("Content-TYPE: É"), "content-type: É");
  EXPECT_EQ(hex_digit_value('7'), 7);
  EXPECT_EQ(hex_digit_value('c'), 12);
  EXPECT_EQ(hex_digit_value('F'), 15);
  // 'g' and '/' sit just outside the accepted ranges in ASCII.
  EXPECT_EQ(hex_digit_value('g'), -1);
  EXPECT_EQ(hex_digit_value('/'), -1);
}

}  // namespace
}  // namespace kivo::support
