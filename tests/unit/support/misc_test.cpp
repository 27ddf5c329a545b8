/*
 * Checks the small helpers for clocks, random identifiers and Unicode text against fixed inputs,
 * or against a pattern where the result is random.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/clock.hpp"
#include "support/random.hpp"
#include "support/unicode.hpp"

namespace kivo::support {
namespace {

using namespace std::chrono_literals;

TEST(Clock, UnixMillisecondsAreZeroBefore1970) {
  EXPECT_EQ(unix_ms(WallTime(-5000ms)), 0);
  EXPECT_EQ(unix_ms(WallTime(1234ms)), 1234);
}

TEST(Clock, ManualClockMovesOnlyWhenToldAndElapsedIsNeverNegative) {
  ManualClock c(WallTime(1000ms));
  Instant t0 = c.now();
  // The one sleep moves both readings: the elapsed time becomes 260 ms and the wall time 1000 +
  // 260 = 1260.
  c.sleep_for(260ms);
  EXPECT_EQ(c.since(t0), 260ms);
  EXPECT_EQ(c.unix_ms_now(), 1260);
  // The arguments run backwards, which would give -260 ms without the floor at zero.
  EXPECT_EQ(elapsed_between(c.now(), t0), 0ns);
}

TEST(Random, UuidIsVersion4AndTokensAreHex) {
  std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
  // The argument counts bytes, and each takes two hex digits, hence 32.
  EXPECT_TRUE(std::regex_match(random_hex(16), std::regex("^[0-9a-f]{32}$")));
}

TEST(Unicode, TrimFoldNormaliseCount) {
  EXPECT_EQ(trim_white_space("\u3000 Alt+E\u00a0\n"), "Alt+E");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("\xff "), "\xff");  // invalid bytes are not white space
  EXPECT_EQ(fold_case("ÀLT+Straße"), "àlt+strasse");
  EXPECT_EQ(to_nfc("e\u0301"), "\u00e9");
  // Counts code points, not bytes: the two Chinese characters take three bytes each, so the string
  // is 8 bytes long.
  EXPECT_EQ(char_count("启动ab"), 4u);
  EXPECT_EQ(truncate_chars("启动ab", 1), "启");
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_TRUE(is_valid_utf8("é"));
}

}  // namespace
}  // namespace kivo::support
