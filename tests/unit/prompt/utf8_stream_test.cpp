#include <gtest/gtest.h>

#include "prompt/utf8_stream.hpp"

namespace {

using namespace kivo::prompt_engine;

TEST(Utf8StreamDecoder, SplitCharactersComeOutOnceIntact) {
  const std::string text = "a😀b中c";  // 4-byte and 3-byte characters
  for (std::size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
    for (std::size_t cut2 = cut1; cut2 <= text.size(); ++cut2) {
      Utf8StreamDecoder d;
      std::string out;
      d.push_bytes(text.substr(0, cut1), out);
      d.push_bytes(text.substr(cut1, cut2 - cut1), out);
      d.push_bytes(text.substr(cut2), out);
      d.finish(out);
      ASSERT_EQ(out, text) << cut1 << "," << cut2;
    }
  }
}

TEST(Utf8StreamDecoder, InvalidBytesBecomeReplacementCharacters) {
  Utf8StreamDecoder d;
  std::string out;
  d.push_bytes("ab\xFF" "cd", out);
  EXPECT_EQ(out, "ab\xEF\xBF\xBD" "cd");
  EXPECT_EQ(sanitize_llm_text(out), "abcd");

  // A lead byte followed by a non-continuation byte: one replacement, the ASCII byte survives.
  out.clear();
  d.push_bytes("\xE4" "x", out);
  EXPECT_EQ(out, "\xEF\xBF\xBDx");

  // Pending bytes at the end are flushed as one replacement.
  out.clear();
  d.push_bytes("z\xF0\x9F", out);
  EXPECT_EQ(out, "z");
  d.finish(out);
  EXPECT_EQ(out, "z\xEF\xBF\xBD");
  d.finish(out);
  EXPECT_EQ(out, "z\xEF\xBF\xBD");
}

TEST(DecodeUtf8ResponseBytes, DropsBomAndReplacesInvalid) {
  EXPECT_EQ(decode_utf8_response_bytes("\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(decode_utf8_response_bytes("a\xC0\xAF"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(decode_utf8_response_bytes("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
