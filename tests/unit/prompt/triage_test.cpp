/*
 * Checks the steps that decide whether a prompt needs triage: reading the mode, removing fenced
 * code, finding an exemption, adding up a score and combining these into a yes or no. It also
 * checks the parsing of the triage line that a model sends back. Most tests are tables or pairs of
 * inputs on either side of a limit, so a changed threshold or keyword shows up as one failing
 * case.
 */
#include <gtest/gtest.h>

#include "prompt/preprocess.hpp"
#include "prompt/triage.hpp"

namespace {

using namespace kivo::prompt_preprocess;

std::string repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(TriageMode, ReadsLeniently) {
  // Case and outer spaces do not matter, and an unknown or empty word falls back to Auto instead
  // of failing.
  const std::pair<const char*, TriageMode::Value> cases[] = {
      {"ON", TriageMode::Always},   {" true ", TriageMode::Always}, {"Always", TriageMode::Always},
      {"OFF", TriageMode::Never},   {"never", TriageMode::Never},   {"false", TriageMode::Never},
      {"auto", TriageMode::Auto},   {"", TriageMode::Auto},         {"sometimes", TriageMode::Auto},
  };
  for (const auto& [text, mode] : cases) EXPECT_EQ(TriageMode::from_str_lossy(text), mode) << text;
}

TEST(StripFencedCodeBlocks, DropsFencesAndTheirLines) {
  EXPECT_EQ(strip_fenced_code_blocks("a\n```js\ncode\n```\nb"), "a\nb");
  // A fence that is never closed hides everything up to the end, and it may be indented. Text
  // without a fence comes back unchanged, as the next case shows with its outer spaces.
  EXPECT_EQ(strip_fenced_code_blocks("a\n  ~~~\nhidden"), "a");
  EXPECT_EQ(strip_fenced_code_blocks(" keep  \n"), " keep  \n");
}

TEST(DetectExemptionReason, Table) {
  const std::string plain40 = "Please outline the plan for the next run";  // 40 chars, no keyword
  // Neighbouring rows differ in one point. The keyword proofread exempts a text near its start but
  // not inside a fence or behind 270 other characters, and three lines of code are exempt until
  // two lines of prose follow them.
  const std::pair<std::string, std::optional<ExemptReason>> cases[] = {
      {repeat("a", 4001), ExemptReason::oversized},
      {"帮我润色以下这段话", ExemptReason::proofread_or_translate},
      {"Please proofread my cover letter draft below", ExemptReason::proofread_or_translate},
      {"```\nproofread\n```\n" + plain40 + " with more words here", std::nullopt},  // keyword only inside a fence
      {repeat("x", 270) + " proofread", std::nullopt},                               // keyword after 260 characters
      {"用押韵的方式写一首关于秋天的小诗，大约八行", ExemptReason::style_mimicry},
      {"```\nfn main() {}\n```", ExemptReason::code_or_regex_heavy},
      {"```\nfn main() {}\n```\nfix", ExemptReason::code_or_regex_heavy},
      {"const a = 1;\nlet b = 2;\nreturn a + b;", ExemptReason::code_or_regex_heavy},
      {"const a = 1;\nlet b = 2;\nreturn a + b;\nplease explain this code to me\nand make it faster for me",
       std::nullopt},
      {"How do I center a div in CSS quickly?", ExemptReason::short_clear},
      {"ok thanks", ExemptReason::short_clear},
      {"change the title, scratch that, keep it", std::nullopt},
  };
  for (const auto& [text, reason] : cases) EXPECT_EQ(detect_exemption_reason(text), reason) << text.substr(0, 60);
}

TEST(TriageScore, SignalsAddUpAndCap) {
  EXPECT_FLOAT_EQ(triage_score("change the title, scratch that, keep the old one please"), 0.6f);
  // The long-clause signal starts at exactly 70 Chinese characters without a break; 69 add
  // nothing.
  EXPECT_FLOAT_EQ(triage_score(repeat("字", 70)), 0.55f);
  EXPECT_FLOAT_EQ(triage_score(repeat("字", 69)), 0.0f);
  // 48 plain words make a long clause; 45 words followed by a URL do not.
  EXPECT_FLOAT_EQ(triage_score(repeat("word ", 48)), 0.55f);
  // This text has 225 + 27 = 252 characters, more than the 240 of the case above, so the raw
  // length cannot be what triggers the signal.
  EXPECT_FLOAT_EQ(triage_score(repeat("word ", 45) + "https://example.com/a/b/c/d"), 0.0f);
  const std::string question = repeat("please help me ", 7);  // 21 words
  // The traceback alone adds 0.5. In the next case the same line sits inside a fence, which is
  // removed before scoring, so the score falls to zero.
  EXPECT_FLOAT_EQ(triage_score("Traceback (most recent call last):\n" + question), 0.5f);
  EXPECT_FLOAT_EQ(triage_score("```\nTraceback (most recent call last):\n```\n" + question), 0.0f);
  // Three signals meet here: 0.6 + 0.55 + 0.5 would be 1.65, and the score is capped at 1.
  EXPECT_FLOAT_EQ(triage_score("scratch that " + repeat("word ", 50) + "\nTraceback (most recent call last):"), 1.0f);
}

TEST(NeedsTriage, ModeExemptionAndLength) {
  const std::string question = "Where should I put the config file for app?";  // short_clear
  const auto short_auto = analyze_prompt_preprocess(question, TriageMode::Auto);
  EXPECT_EQ(short_auto.exemption, ExemptReason::short_clear);
  EXPECT_FALSE(short_auto.needs_triage);
  // The short_clear exemption stops triage in Auto only; Always overrides it.
  EXPECT_TRUE(analyze_prompt_preprocess(question, TriageMode::Always).needs_triage);
  // Always still has a minimum length: these 9 characters are too few, while the 43 of the
  // question above are enough.
  EXPECT_FALSE(analyze_prompt_preprocess("ok thanks", TriageMode::Always).needs_triage);
  // Hard exemptions hold in every mode.
  EXPECT_FALSE(analyze_prompt_preprocess("帮我润色以下这段话，谢谢你的帮助和耐心", TriageMode::Always).needs_triage);
  EXPECT_TRUE(analyze_prompt_preprocess(repeat("字", 70), TriageMode::Auto).needs_triage);
  // The Auto threshold includes 0.48 itself, so one long clause at 0.55 is enough to trigger
  // triage.
  EXPECT_TRUE(needs_triage(TriageMode::Auto, std::nullopt, 0.48f, 100));
  EXPECT_FALSE(needs_triage(TriageMode::Auto, std::nullopt, 0.47f, 100));
}

TEST(ParseTriageHeaderLine, Table) {
  using Meta = std::optional<ParsedTriageMeta>;
  // The line is split at the first bar only, so x|a|b keeps a|b as the ambiguity. Words such as
  // none, 无 and N/A count as no ambiguity, but an empty intent rejects the whole line. The marker
  // is case-sensitive and allows no space before its colon, though spaces in front of it are
  // skipped.
  const std::pair<const char*, Meta> cases[] = {
      {"@triage: add login | none", ParsedTriageMeta{"add login", std::nullopt}},
      {"@triage: add login", ParsedTriageMeta{"add login", std::nullopt}},
      {"  @triage:加登录|是否需要短信验证？ ", ParsedTriageMeta{"加登录", "是否需要短信验证？"}},
      {"@triage:x|无", ParsedTriageMeta{"x", std::nullopt}},
      {"@triage:x|N/A", ParsedTriageMeta{"x", std::nullopt}},
      {"@triage:x|a|b", ParsedTriageMeta{"x", "a|b"}},
      {"@triage: | x", std::nullopt},
      {"@triage:", std::nullopt},
      {"@Triage: x", std::nullopt},
      {"@triage : x", std::nullopt},
  };
  for (const auto& [line, meta] : cases) EXPECT_EQ(parse_triage_header_line(line), meta) << line;
}

}  // namespace
