/*
 * Checks how a raw prompt is cleaned, how tokens that must survive rewriting are picked out of it,
 * and how one report combines both with a triage decision. The first two parts are tables run
 * through a loop, where the case name or the input itself labels a failure. Limits on count,
 * length and duplicates have their own tests. The last test goes through the combined entry point,
 * so it also shows that the triage fields belong to the cleaned text.
 */
#include <gtest/gtest.h>

#include "prompt/preprocess.hpp"

namespace {

using kivo::prompt_preprocess::analyze_prompt_preprocess;
using kivo::prompt_preprocess::extract_must_keep_tokens;
using kivo::prompt_preprocess::sanitize_lossless_input;
using kivo::prompt_preprocess::TriageMode;
using Tokens = std::vector<std::string>;

struct SanitizeCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(SanitizeLosslessInput, CleansWithoutRewording) {
  // Blank lines shrink only outside a fence: six newlines between p1 and p2 hold five blank lines
  // and come out as three newlines, which is two blank lines. The glued-opener cases show the same
  // rule indirectly: where no split happens, no fence opens, so the four newlines before q shrink
  // to three. Spaces are trimmed only at the two ends of the whole text, which is why "a  b  "
  // keeps its trailing spaces before the newline.
  const SanitizeCase cases[] = {
      {"empty", "", ""},
      {"crlf and lone cr", "a\r\nb\rc", "a\nb\nc"},
      {"zero width and bom vanish, nbsp stays", "wo\u200Brd\uFEFF x\u00A0y", "word x\u00A0y"},
      {"control characters dropped, tab kept", "a\x01\tb\x7F", "a\tb"},
      {"five blank lines become two", "p1\n\n\n\n\n\np2", "p1\n\n\np2"},
      {"blank lines inside a fence stay", "```\na\n\n\n\nb\n```", "```\na\n\n\n\nb\n```"},
      {"unclosed fence keeps the rest", "x\n```\n\n\n\n  y  ", "x\n```\n\n\n\n  y"},
      {"inner and trailing spaces of kept lines stay", "  a  b  \nc", "a  b  \nc"},
      {"glued fence opener splits", "see this ```py\nprint(1)\n\n\n\nz\n```",
       "see this\n```py\nprint(1)\n\n\n\nz\n```"},
      {"no split after a single backtick", "use `x` then ```py\n\n\n\nq", "use `x` then ```py\n\n\nq"},
      {"no split when the tag has other characters", "see ```py!\n\n\n\nq", "see ```py!\n\n\nq"},
      {"tilde fence flips too", "~~~\n\n\n\n~~~\n\n\n\nz", "~~~\n\n\n\n~~~\n\n\nz"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_lossless_input(c.input), c.expected) << c.name;
}

struct TokenCase {
  std::string input;
  Tokens expected;
};

TEST(ExtractMustKeepTokens, Table) {
  // A flag and its value are joined by one space however they were written, so --ar=16:9 and --ar
  // 16:9 give the same token. Duplicates that differ only in case keep the first spelling, and
  // punctuation after a token is dropped.
  const TokenCase cases[] = {
      {"--ar=16:9 --v 6 --hd", {"--ar 16:9", "--v 6", "--hd"}},
      {"3 秒", {}},
      {"3秒 and 200毫秒", {"3秒", "200毫秒"}},
      {"Config.json config.json JSON true", {"Config.json"}},
      {"--AR 16:9, please", {"--AR 16:9"}},
      {"--ar -x", {"--ar"}},  // no value for the flag; the bare flag is still an identifier-like flag
      {"F/1.8 4K 1080P", {"F/1.8", "4K", "1080P"}},
      {"README.md src/main.rs readme.MD", {"README.md", "src/main.rs"}},
      {"v10.2 E1234 V10.2", {"v10.2", "E1234"}},
      {"404 12345", {"404"}},
      {"500ms 60fps 100% 1.5s 10kHz", {"500ms", "60fps", "100%", "1.5s", "10kHz"}},
      {"user_id max-width getUserId iPhone API Hello trailing_", {"user_id", "max-width", "getUserId", "iPhone"}},
      {"/usr/local/bin and /tmp", {"/usr/local/bin"}},
      {"the `max_tokens` knob and `a b c d` and `x\ny`", {"max_tokens"}},
      {"`Some Thing` is kept whole", {"Some Thing"}},
      {"run --seed 42. then --tile!", {"--seed 42", "--tile"}},
      {"at 12:30 sharp", {}},
      {"ratio 2.35:1 done", {"2.35:1"}},
      {"(src/app.ts), \"--verbose\"", {"src/app.ts", "--verbose"}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_must_keep_tokens(c.input), c.expected) << c.input;
}

TEST(ExtractMustKeepTokens, StopsAtSixteen) {
  std::string input;
  // Builds name_0 to name_19. The limit keeps the first sixteen, so name_16 to name_19 are dropped
  // and do not push out earlier ones.
  for (int i = 0; i < 20; ++i) input += "name_" + std::to_string(i) + " ";
  const Tokens tokens = extract_must_keep_tokens(input);
  ASSERT_EQ(tokens.size(), 16u);
  EXPECT_EQ(tokens.front(), "name_0");
  EXPECT_EQ(tokens.back(), "name_15");
}

TEST(ExtractMustKeepTokens, LengthBoundsAndFullLowerCaseDedup) {
  const std::string long_name = "a_" + std::string(47, 'b');  // 49 characters
  // The 49-character name is dropped whole, not cut, while the second name has 2 + 46 = 48
  // characters and just fits.
  EXPECT_EQ(extract_must_keep_tokens(long_name + " x_" + std::string(46, 'y')),
            Tokens{"x_" + std::string(46, 'y')});
  // Backtick spans are compared after full Unicode lower-casing.
  EXPECT_EQ(extract_must_keep_tokens("`ÉCOLE` and `école`"), Tokens{"ÉCOLE"});
}

TEST(AnalyzePromptPreprocess, BundlesCleaningTokensAndTriage) {
  const auto empty = analyze_prompt_preprocess("", TriageMode::Auto);
  EXPECT_EQ(empty.sanitized, "");
  EXPECT_TRUE(empty.must_keep.empty());
  EXPECT_EQ(empty.score, 0.0f);
  EXPECT_FALSE(empty.needs_triage);

  const auto spoken = analyze_prompt_preprocess("  make the button blue, scratch that, make it red\r\n", TriageMode::Auto);
  EXPECT_EQ(spoken.sanitized, "make the button blue, scratch that, make it red");
  EXPECT_FLOAT_EQ(spoken.score, 0.6f);
  EXPECT_FALSE(spoken.exemption.has_value());
  EXPECT_TRUE(spoken.needs_triage);

  // The same words as above with the outer whitespace already gone, so the mode alone turns the
  // decision from true to false.
  const auto never = analyze_prompt_preprocess("make the button blue, scratch that, make it red", TriageMode::Never);
  EXPECT_FALSE(never.needs_triage);
}

}  // namespace
