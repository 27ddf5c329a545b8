/*
 * Pins the exact text that write and write_pretty give for a Value. Each test builds a Value from
 * C++ literals, or through parse in the last one, and compares the whole output string, so a
 * change in number format, escaping, member order or spacing shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/json.hpp"

namespace kivo::json {
namespace {

TEST(JsonWriter, FloatsPrintShortestRoundTrip) {
  struct Case {
    double value;
    const char* text;
  } doubles[] = {
      {1.0, "1.0"},        {0.1, "0.1"},       {-2.5, "-2.5"},     {0.0, "0.0"},
      {-0.0, "-0.0"},      {1e16, "1e16"},     {1e15, "1000000000000000.0"},
      {123456.789, "123456.789"}, {1e-7, "1e-7"}, {0.0001, "0.0001"}, {1.5e300, "1.5e300"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : doubles) EXPECT_EQ(write(Value(c.value)), c.text) << c.value;
}

TEST(JsonWriter, SinglePrecisionValuesPrintAsSinglePrecision) {
  EXPECT_EQ(write(Value(0.42f)), "0.42");
  // Widening to double first drops the knowledge that the number was a float, so all the digits of
  // the nearest double appear. The type handed to Value decides between this text and "0.42".
  EXPECT_EQ(write(Value(static_cast<double>(0.42f))), "0.41999998688697815");
  EXPECT_EQ(write(Value(1.0f)), "1.0");
  EXPECT_EQ(write(Value(0.7f)), "0.7");
  EXPECT_EQ(write(Value(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(write(Value(std::numeric_limits<double>::infinity())), "null");
}

TEST(JsonWriter, KeepsMemberOrderAndWritesNonAsciiRaw) {
  Value v = Value::object({{"zeta", 1}, {"alpha", "启动 ü"}, {"mid", Value::array({true, nullptr})}});
  EXPECT_EQ(write(v), R"({"zeta":1,"alpha":"启动 ü","mid":[true,null]})");
}

TEST(JsonWriter, EscapesControlCharactersAndQuotes) {
  EXPECT_EQ(write(Value("a\"b\\c\n\t\x01\x7f/")), "\"a\\\"b\\\\c\\n\\t\\u0001\x7f/\"");
}

TEST(JsonWriter, PrettyUsesTwoSpacesAndCompactEmptyContainers) {
  Value v = Value::object({{"a", 1}, {"b", Value::array({1, 2})}, {"c", Value::object()}, {"d", Value::array()}});
  EXPECT_EQ(write_pretty(v), "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": {},\n  \"d\": []\n}");
}

TEST(JsonWriter, ParseThenWriteRoundTrips) {
  // The last number is 2^64 - 1: it exceeds a signed 64-bit integer and a double cannot hold it
  // exactly, so it survives only if kept as unsigned.
  const char* text = R"({"k":[1,-2,3.25,"x",{"n":null,"t":false}],"u":18446744073709551615})";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(write(*v), text);
}

}  // namespace
}  // namespace kivo::json
