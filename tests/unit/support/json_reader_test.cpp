/*
 * Checks the untyped JSON parser: which kind a number gets, how repeated keys are kept, and what
 * is refused. Failures are matched by message and mostly also by position, since callers see both.
 * The raw NUL and deep nesting tests guard input that could otherwise be cut short or exhaust the
 * stack.
 */
#include <gtest/gtest.h>

#include "support/json.hpp"

namespace kivo::json {
namespace {

// A fraction or exponent makes a Float even when the value is whole, as with 2.0 and 1e2. The last
// number is 2^64 - 1, beyond the signed range, so it becomes Uint.
TEST(JsonReader, IntegersAndFloatsStayApart) {
  auto v = parse(R"([2, 2.0, -3, 1e2, 18446744073709551615])");
  ASSERT_TRUE(v.ok()) << v.error().text();
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].kind(), Value::Kind::Int);
  EXPECT_EQ(a[1].kind(), Value::Kind::Float);
  EXPECT_EQ(a[2].as_i64(), -3);
  EXPECT_EQ(a[3].kind(), Value::Kind::Float);
  EXPECT_EQ(a[4].kind(), Value::Kind::Uint);
}

TEST(JsonReader, KeepsDuplicateKeysInOrderAndFindTakesTheLater) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.ok());
  // Both "a" entries stay in the object, so its size counts members rather than distinct keys.
  ASSERT_EQ(v->as_object().size(), 3u);
  EXPECT_EQ(v->find("a")->as_i64(), 3);
}

TEST(JsonReader, RejectsMalformedDocumentsWithPositions) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "EOF while parsing a value"},
      {"{\"a\":1", "EOF while parsing an object"},
      {"[1,2", "EOF while parsing a list"},
      {"{} x", "trailing characters"},
      {"{\"a\":tru}", "expected value"},
      {"\"abc", "EOF while parsing a string"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\"\xff\"", "invalid unicode in string"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().message, c.message) << c.text;
    EXPECT_TRUE(v.error().position.has_value());
  }
  // Columns restart on each line: on the third, the brace is column 1, the space 2 and the stray x
  // 3.
  auto v = parse("{\n  \"a\": 1\n} x");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().text(), "trailing characters at line 3 column 3");
}

// A raw NUL is never legal JSON text; the lexer underneath treats it as the end of input, so
// whatever follows it must not slip through.
TEST(JsonReader, RefusesARawNulWherever) {
  using namespace std::string_literals;
  // The text is a std::string built from `s` literals because a plain C string would end at the
  // first NUL and hide what follows it.
  struct Case {
    std::string text;
    const char* message;
    std::size_t column;
  } cases[] = {
      {"123\0"s, "trailing characters", 4},
      {"{\"a\":1}\0{\"b\":2}"s, "trailing characters", 8},
      {"{\"version\":\"1.0.0\"}\0,\"url\":\"evil\"}"s, "trailing characters", 20},
      {"{} \0"s, "trailing characters", 4},
      {"\0"s, "expected value", 1},
      {"[1,\0 2]"s, "expected value", 4},
      {"{\"a\":\0}"s, "expected value", 6},
      {"\"a\0b\""s, "control character (\\u0000-\\u001F) found while parsing a string", 3},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text.size();
    EXPECT_EQ(v.error().message, c.message) << c.text.size();
    ASSERT_TRUE(v.error().position.has_value());
    // The column is that of the NUL itself: in "123\0" it is the fourth byte. The message depends
    // on where it stands: after a complete value, where a value is due, or inside a string.
    EXPECT_EQ(v.error().position->column, c.column) << c.text.size();
  }
  // An escaped NUL inside a string is fine.
  auto escaped = parse(R"("a\u0000b")");
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped->as_string(), "a\0b"s);
}

TEST(JsonReader, RefusesNestingBeyondTheLimitWithoutCrashing) {
  // The brackets are never closed, so the limit must stop the parser before it reaches the end of
  // input; otherwise the message would be the EOF one.
  std::string deep(100000, '[');
  auto v = parse(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message, "recursion limit exceeded");
  // One hundred balanced levels must still parse, so the limit cannot be lowered below that.
  std::string ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(parse(ok).ok());
}

TEST(JsonReader, TrailingWhiteSpaceIsAccepted) {
  EXPECT_TRUE(parse(" {\"a\": [true, null]} \n\t").ok());
}

}  // namespace
}  // namespace kivo::json
