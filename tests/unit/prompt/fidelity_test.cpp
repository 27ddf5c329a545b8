/*
 * Checks the two halves of keeping exact tokens from a request: the audit lists tokens absent from
 * an output, and the append step adds such tokens back. The appended form depends on whether the
 * text is plain or Markdown, on its ending and on the language flag. Expected strings are compared
 * whole, including separators and trailing line feeds.
 */
#include <gtest/gtest.h>

#include "prompt/fidelity.hpp"

namespace {

using kivo::prompt_preprocess::append_missing_hard_constraints;
using kivo::prompt_preprocess::audit_hard_token_fidelity;
using Tokens = std::vector<std::string>;

TEST(AuditHardTokenFidelity, IgnoresCaseAndWhiteSpaceOnly) {
  const Tokens tokens{"Config.json", "--ar 16:9"};
  EXPECT_EQ(audit_hard_token_fidelity(tokens, "see config.json --AR  16:9"), Tokens{});
  EXPECT_EQ(audit_hard_token_fidelity(tokens, "see config.json --ar16:9"), Tokens{});
  // The dot is significant, so "configjson" does not satisfy "Config.json". Both tokens come back,
  // in their original order and spelling.
  EXPECT_EQ(audit_hard_token_fidelity(tokens, "see configjson"), tokens);
  EXPECT_EQ(audit_hard_token_fidelity({}, "anything"), Tokens{});
  // A blank output reports nothing missing, even though neither token is in it.
  EXPECT_EQ(audit_hard_token_fidelity(tokens, "  \n "), Tokens{});
  // Full Unicode lower-casing on both sides.
  EXPECT_EQ(audit_hard_token_fidelity({"ÉCOLE_v2"}, "the école_V2 folder"), Tokens{});
}

TEST(AppendMissingHardConstraints, PlainOutput) {
  // A token starting with "--" is joined by a space and others by a comma, so "8k" gets ", " and
  // "--ar 16:9" follows it with a space only.
  EXPECT_EQ(append_missing_hard_constraints("a fox in snow", {"8k", "--ar 16:9"}, false), "a fox in snow, 8k --ar 16:9");
  EXPECT_EQ(append_missing_hard_constraints("a fox in snow", {"--ar 16:9"}, true), "a fox in snow --ar 16:9");
  EXPECT_EQ(append_missing_hard_constraints("一只狐狸。", {"4k"}, false), "一只狐狸。 4k");
  EXPECT_EQ(append_missing_hard_constraints("", {"4k"}, false), ", 4k");
  // A "##" heading alone does not bring the constraints section; the tokens are joined inline,
  // after the trailing line feeds are removed.
  EXPECT_EQ(append_missing_hard_constraints("## Task\nfox\n\n", {"4k", "x_y"}, true), "## Task\nfox, 4k, x_y");
  EXPECT_EQ(append_missing_hard_constraints("kept as is\n\n", {}, true), "kept as is\n\n");
}

TEST(AppendMissingHardConstraints, MarkdownOutputInBothLocales) {
  const std::string md = "# Task\nBuild it.\n\n";
  EXPECT_EQ(append_missing_hard_constraints(md, {"src/main.rs"}, true),
            "# Task\nBuild it.\n\n# Preserved Hard Constraints\n- Strictly preserve and honor these exact identifiers, "
            "flags, paths, and metrics from the raw request without renaming or altering them: `src/main.rs`.");
  EXPECT_EQ(append_missing_hard_constraints(md, {"a_b", "--hd"}, false),
            "# Task\nBuild it.\n\n# 补充硬性约束（源自原始输入）\n- "
            "执行时请严格保留并对齐以下源自原始输入的专有标识符、路径参数与量化指标，禁止擅自改名或省略：`a_b`、`--hd`。");
  // When the section already exists, only a new bullet is added, so the heading and its
  // instruction are not repeated.
  const std::string already = "intro\n# Preserved Hard Constraints\n- old";
  EXPECT_EQ(append_missing_hard_constraints(already, {"x_y", "z_w"}, true), already + "\n- `x_y`, `z_w`");
}

}  // namespace
