/*
 * Drives a gate that sits on a streamed answer, takes optional role and triage lines off its front
 * and releases the rest as body text. The two constructor flags say whether a role line and a
 * triage line are expected. Text goes in through push, which may hold it back until it can tell a
 * header from body, and finish must come last to settle what is still held. The closing tests
 * cover the role line parser and the English check on their own.
 */
#include <gtest/gtest.h>

#include "prompt/header_gate.hpp"

namespace {

using namespace kivo::prompt_engine;
using kivo::prompt_preprocess::ParsedTriageMeta;

// Feeds `text` in pieces of `step` bytes (never splitting a UTF-8 character) and collects the outputs.
struct Collected {
  std::string released;
  std::optional<RoleHeader> role;
  std::optional<ParsedTriageMeta> triage;
  std::string released_before_first_lf;  // what was out before the first line feed arrived
};

Collected feed(StreamHeaderGate& gate, const std::string& text, std::size_t step) {
  Collected c;
  bool lf_seen = false;
  for (std::size_t i = 0; i < text.size();) {
    // Extends the piece over UTF-8 continuation bytes (10xxxxxx). With step 4 on "ab角", the cut
    // would fall inside the three-byte character, so the piece grows to 5 bytes.
    std::size_t n = std::min(step, text.size() - i);
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    const std::string piece = text.substr(i, n);
    i += n;
    auto out = gate.push(piece);
    // Set before the check below, so output from the piece that carries the line feed does not
    // count as early.
    if (piece.find('\n') != std::string::npos) lf_seen = true;
    if (!lf_seen) c.released_before_first_lf += out.released;
    c.released += out.released;
    if (out.role) c.role = out.role;
    if (out.triage) c.triage = out.triage;
  }
  // Without this, text or a header still held at the end of the input would be lost.
  auto out = gate.finish();
  c.released += out.released;
  if (out.role) c.role = out.role;
  if (out.triage) c.triage = out.triage;
  return c;
}

TEST(StreamHeaderGate, RoleLineThenBlankLineThenBody) {
  StreamHeaderGate gate(true, false);
  const auto c = feed(gate, "@role:product_manager|资深产品总监\n\n# 角色设定\n你是……", 3);
  EXPECT_EQ(c.released_before_first_lf, "");
  ASSERT_TRUE(c.role);
  EXPECT_EQ(*c.role, (RoleHeader{"product_manager", "资深产品总监"}));
  EXPECT_EQ(c.released, "# 角色设定\n你是……");
}

TEST(StreamHeaderGate, BothHeadersThenBody) {
  StreamHeaderGate gate(true, true);
  // The word "none" after the bar is read as no value, hence the nullopt below.
  const auto c = feed(gate, "@role:software_architect|Architect\n@triage:add login|none\nBody line", 5);
  EXPECT_EQ(c.role, (RoleHeader{"software_architect", "Architect"}));
  EXPECT_EQ(c.triage, (ParsedTriageMeta{"add login", std::nullopt}));
  EXPECT_EQ(c.released, "Body line");
}

TEST(StreamHeaderGate, TriageLineEndsHeaderModeSoLaterRoleIsText) {
  StreamHeaderGate gate(true, true);
  // At step 100 the whole text arrives in one push, so the switch to body text must also work in
  // the middle of a piece.
  const auto c = feed(gate, "@triage:x|y\n@role:a|b\nrest", 100);
  EXPECT_EQ(c.triage, (ParsedTriageMeta{"x", "y"}));
  EXPECT_FALSE(c.role);
  EXPECT_EQ(c.released, "@role:a|b\nrest");
}

TEST(StreamHeaderGate, RoleLineAcceptedWhenOnlyTriagePending) {
  StreamHeaderGate gate(false, true);
  const auto c = feed(gate, "@role:a|b\n@triage:t\nbody", 100);
  EXPECT_EQ(c.role, (RoleHeader{"a", "b"}));
  EXPECT_EQ(c.triage, (ParsedTriageMeta{"t", std::nullopt}));
  EXPECT_EQ(c.released, "body");
}

TEST(StreamHeaderGate, NonHeaderFirstLineReleasedAfterEightCharacters) {
  StreamHeaderGate gate(true, false);
  // Leading spaces do not count towards the eight, so only 4 characters are seen here. They are
  // kept, though, and come out with the rest.
  EXPECT_EQ(gate.push("  # Ro").released, "");
  auto out = gate.push("le x");  // now 8 characters from the '#'
  EXPECT_EQ(out.released, "  # Role x");
  EXPECT_FALSE(out.role);
  EXPECT_EQ(gate.push("\nmore").released, "\nmore");
}

TEST(StreamHeaderGate, ShortNonHeaderLineReleasedWhenItEnds) {
  StreamHeaderGate gate(true, false);
  EXPECT_EQ(gate.push("Hi").released, "");
  EXPECT_EQ(gate.push("\nthere").released, "Hi\nthere");
}

TEST(StreamHeaderGate, AtSignWaitsUpTo221Characters) {
  StreamHeaderGate gate(true, false);
  // The text is 248 characters with no line feed. The first 220 end inside the run of x, so the
  // gate still waits; the remaining 28 take it past the limit and bring the " # " heading, where
  // header and body are split.
  const std::string glued = "@role:general_structurer|Consultant " + std::string(200, 'x') + " # Task body";
  auto first = gate.push(glued.substr(0, 220));
  EXPECT_EQ(first.released, "");
  EXPECT_FALSE(first.role);
  auto rest = gate.push(glued.substr(220));
  ASSERT_TRUE(rest.role);
  EXPECT_EQ(rest.role->id, "general_structurer");
  EXPECT_EQ(rest.released, "# Task body");
}

TEST(StreamHeaderGate, LongHeaderLikeBufferWithoutHeadingIsDroppedSilently) {
  StreamHeaderGate gate(true, false);
  // 238 characters that start like a role line but have neither a line feed nor a heading: the
  // text is discarded and no role is reported. The "@zzz" text below lacks the role prefix and is
  // released whole.
  auto out = gate.push("@role:x|" + std::string(230, 'y'));
  EXPECT_EQ(out.released, "");
  EXPECT_FALSE(out.role);
  EXPECT_TRUE(gate.passing_through());
  auto other = StreamHeaderGate(true, false).push("@" + std::string(230, 'z'));
  EXPECT_EQ(other.released, "@" + std::string(230, 'z'));
}

TEST(StreamHeaderGate, FinishReportsAHeaderOnlyAnswer) {
  StreamHeaderGate gate(true, false);
  EXPECT_EQ(gate.push("@role:a|b").released, "");
  // The role line never got its line feed, so only finish can decide that it is complete.
  auto out = gate.finish();
  EXPECT_EQ(out.role, (RoleHeader{"a", "b"}));
  EXPECT_EQ(out.released, "");
  StreamHeaderGate other(true, false);
  // Held because of the "@"; finish then gives it back unchanged, trailing space included.
  other.push("@x ");
  EXPECT_EQ(other.finish().released, "@x ");
}

TEST(StreamHeaderGate, PassThroughDropsOnlyLeadingLineFeeds) {
  StreamHeaderGate gate(false, false);
  // Carriage returns are dropped too, and the trimming carries over to the next push until the
  // first other character. After "A" has gone out, line feeds are kept.
  EXPECT_EQ(gate.push("\r\n\n").released, "");
  EXPECT_EQ(gate.push("\nA\n").released, "A\n");
  EXPECT_EQ(gate.push("\n\nB").released, "\n\nB");
}

TEST(ParseAutoRoleHeader, Table) {
  using R = std::optional<RoleHeader>;
  // Without a bar, the text becomes the title under the general id. An empty title keeps the raw
  // "id|" as title, while an empty id before a title stays empty. The prefix must match exactly,
  // including case and the absence of a space before the colon.
  const std::pair<const char*, R> cases[] = {
      {"@role:product_manager|产品总监", RoleHeader{"product_manager", "产品总监"}},
      {"  @role: a | b c ", RoleHeader{"a", "b c"}},
      {"@role:Senior Consultant", RoleHeader{"general_structurer", "Senior Consultant"}},
      {"@role:|Title only", RoleHeader{"", "Title only"}},
      {"@role:id|", RoleHeader{"general_structurer", "id|"}},
      {"@role:", std::nullopt},
      {"@role : a|b", std::nullopt},
      {"@Role:a|b", std::nullopt},
  };
  for (const auto& [line, role] : cases) EXPECT_EQ(parse_auto_role_header(line), role) << line;
}

TEST(IsMostlyEnglishText, CountsLettersAndRejectsIdeographs) {
  // Letters of both arguments are added up and spaces are ignored. 10 are too few, while the 13 in
  // "twelve letters" are enough. A single ideograph rejects the text even with 15 letters.
  EXPECT_FALSE(is_mostly_english_text("hello", "world"));            // 10 letters
  EXPECT_TRUE(is_mostly_english_text("hello there", "world"));       // 15 letters
  EXPECT_FALSE(is_mostly_english_text("hello there world", "好"));   // one ideograph
  EXPECT_TRUE(is_mostly_english_text("", "twelve letters"));
}

}  // namespace
