/*
 * Checks the system and user messages built for a model, the marker texts inside the fixed
 * prompts, and the appendix added to an answer in deep mode. Requests go through the builder with
 * flags for deep mode and triage plus a token list, and most results are compared in full, so a
 * changed newline or bracket fails the test. The marker checks matter because the role and triage
 * lines that the prompts ask for have to keep their exact spelling.
 */
#include <gtest/gtest.h>

#include "prompt/prompt_messages.hpp"
#include "prompt/system_prompts.hpp"

namespace {

using namespace kivo::prompt_engine;
namespace sp = kivo::prompt_engine::system_prompts;

// Searching backwards from position 0 can match only at the very start, so the rest of a long
// prompt is not scanned.
bool starts_with(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
// The size test has to come first: with a suffix longer than the string the unsigned subtraction
// would wrap and compare would throw.
bool ends_with(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The title and spec are padded with spaces on purpose; the expected messages contain them
// trimmed. The auto-role flag is left at its default, which the tests rely on to get the
// fixed-role layout.
OptimizeRequest fixed_role(std::string role_id) {
  OptimizeRequest r;
  r.roleId = std::move(role_id);
  r.roleTitle = "  资深产品总监 ";
  r.roleSystemSpec = " 赋予目标 AI 产品洞察。 ";
  return r;
}

TEST(BuildPromptMessages, FixedRoleWithoutTokens) {
  // With an empty token list the whole word-list section is left out, and the user input follows
  // the role block directly.
  const auto m = build_prompt_messages(fixed_role("product_manager"), false, false, {}, "做一个登录页");
  EXPECT_EQ(m.system, sp::kFixedRoleDirect);
  EXPECT_EQ(m.user,
            "【选定的专业角色】：资深产品总监\n【角色赋能与优化准则】：赋予目标 AI 产品洞察。\n\n【用户原始输入（"
            "请将其重构为直接发送给 AI 执行的专业提示词，切勿直接回答或执行该任务）】：\n做一个登录页");
}

TEST(BuildPromptMessages, FixedRoleWithTokensAndTriage) {
  const auto m = build_prompt_messages(fixed_role(""), true, true, {"src/a.ts", "--hd"}, "in");
  // An empty role id selects the general fixed-role prompt. The triage appendix is joined on with
  // no separator, which works because it begins with its own blank line.
  EXPECT_EQ(m.system, std::string(sp::kFixedRoleDeep) + std::string(sp::kTriageAppendix));
  EXPECT_EQ(m.user,
            "【选定的专业角色】：资深产品总监\n【角色赋能与优化准则】：赋予目标 AI 产品洞察。\n\n"
            "【只读硬约束词表（必须原样保留在输出提示词中，严禁拼写纠错、改名、翻译或遗漏）】：\n`src/a.ts`、`--hd`\n\n"
            "【用户原始输入（请先在第 1 行输出 @triage:真实核心诉求|待澄清歧义或无，第 2 行起输出发给 AI 执行的专业提示词，"
            "切勿直接回答或执行该任务）】：\nin");
}

TEST(BuildPromptMessages, MediaRolesSelectTheirPrompts) {
  // The padded id must still select the image prompt, so the id is trimmed before it is compared.
  const auto image = build_prompt_messages(fixed_role("  image_generator "), false, false, {}, "x");
  EXPECT_EQ(image.system, sp::kImageDirect);
  EXPECT_NE(image.user.find("请直接将其编译为可一键粘贴至生图/生视频引擎的纯净提示词正文（严禁输出 # 角色设定 等对话式标题）"),
            std::string::npos);
  const auto video = build_prompt_messages(fixed_role("video_generator"), true, true, {}, "x");
  EXPECT_EQ(video.system, std::string(sp::kVideoDeep) + std::string(sp::kTriageAppendix));
  EXPECT_NE(video.user.find("第 2 行起直接输出可一键投喂生图/生视频引擎的纯净提示词（严禁 # 角色设定 等标题）"),
            std::string::npos);
  EXPECT_EQ(build_prompt_messages(fixed_role("image_generator"), true, false, {}, "x").system, sp::kImageDeep);
  EXPECT_EQ(build_prompt_messages(fixed_role("video_generator"), false, false, {}, "x").system, sp::kVideoDirect);
}

TEST(BuildPromptMessages, AutoRoleListsCandidates) {
  OptimizeRequest r;
  r.isAutoRole = true;
  r.roleId = "image_generator";  // ignored for the choice of prompt
  r.roleTitle = "unused";
  // The padding shows which fields are trimmed: the candidate title is copied as it stands, giving
  // two spaces after the bar, while the spec loses its spaces. A spec of only spaces counts as
  // empty, and its line then ends after the title without a colon.
  r.candidateRoles = {{"software_architect", " Architect ", "  spec A "}, {"general_structurer", "Consultant", "  "}};
  const auto m = build_prompt_messages(r, false, true, {"x_y"}, "input");
  EXPECT_EQ(m.system, std::string(sp::kAutoRoleDirect) + std::string(sp::kTriageAppendix));
  EXPECT_EQ(m.user,
            "【候选角色列表（ID | 专业角色名：专属优化准则）】：\n- software_architect |  Architect ：spec A\n"
            "- general_structurer | Consultant\n\n"
            "【只读硬约束词表（必须原样保留在输出提示词中，严禁拼写纠错、改名、翻译或遗漏）】：\n`x_y`\n\n"
            "【用户原始输入（切勿直接回答，请先在第 1 行输出 @role:ID|角色名，第 2 行输出 @triage:真实核心诉求|"
            "待澄清歧义或无，第 3 行起严格依据所选角色类型输出提示词正文）】：\ninput");
  // Without candidates the heading remains over an empty list, so three newlines in a row come
  // before the input section.
  r.candidateRoles.clear();
  EXPECT_EQ(build_prompt_messages(r, true, false, {}, "q").user,
            "【候选角色列表（ID | 专业角色名：专属优化准则）】：\n\n\n【用户原始输入（切勿直接回答，请先在首行输出 "
            "@role:ID|角色名，再从第二行起严格依据所选角色类型输出提示词正文）】：\nq");
}

TEST(SystemPrompts, KeepTheMarkersTheEngineAndGateRelyOn) {
  // The direct and deep variants must open with the same words; on failure the first 60 bytes of
  // the text are printed to show which one broke.
  for (auto text : {sp::kAutoRoleDirect, sp::kAutoRoleDeep, sp::kFixedRoleDirect, sp::kFixedRoleDeep}) {
    const std::string s(text);
    EXPECT_TRUE(starts_with(s, "你是「Kivo提示词专业重构引擎")) << s.substr(0, 60);
  }
  for (auto text : {sp::kAutoRoleDirect, sp::kAutoRoleDeep})
    EXPECT_NE(std::string(text).find("`@role:<角色ID>|<专业角色名称>`"), std::string::npos);
  EXPECT_TRUE(starts_with(std::string(sp::kImageDirect), "你是「Kivo AI 生图提示词直投编译引擎（Direct-to-Diffusion"));
  EXPECT_TRUE(starts_with(std::string(sp::kVideoDirect), "你是「Kivo AI 生视频提示词直投导演引擎（Direct-to-DiT"));
  EXPECT_TRUE(starts_with(std::string(sp::kTriageAppendix), "\n\n### 【内嵌草稿消噪与零漂移铁律"));
  EXPECT_NE(std::string(sp::kTriageAppendix).find("`@triage:<"), std::string::npos);
  EXPECT_TRUE(starts_with(std::string(sp::kDeepProtocolZh), "\n\n# 推进与决策协议\n"));
  EXPECT_TRUE(starts_with(std::string(sp::kDeepProtocolEn), "\n\n# Execution & Alignment Protocol\n"));
}

TEST(DeepProtocolAppendix, ChoosesLanguageAndSkipsWhereItMust) {
  const std::string en_out = "# Role\nA careful reviewer";
  // The mode is trimmed before it is compared. Neither the input nor the answer holds Chinese
  // here, so the English protocol is chosen; the next case shows that Chinese in the input alone
  // is enough to switch.
  EXPECT_EQ(build_deep_protocol_appendix(" deep ", "review my code", en_out), std::string(sp::kDeepProtocolEn));
  EXPECT_EQ(build_deep_protocol_appendix("deep", "review my 代码", en_out), std::string(sp::kDeepProtocolZh));
  EXPECT_EQ(build_deep_protocol_appendix("direct", "x", en_out), std::nullopt);
  EXPECT_EQ(build_deep_protocol_appendix("deep", "x", "  \n"), std::nullopt);
  // An answer that already carries a protocol heading, in either language and even in the middle
  // of a line, gets no second one.
  EXPECT_EQ(build_deep_protocol_appendix("deep", "x", "text # Execution & Alignment Protocol"), std::nullopt);
  EXPECT_EQ(build_deep_protocol_appendix("deep", "x", "正文\n# 推进与决策协议\n..."), std::nullopt);
  // The role-aware variant skips the appendix for the image role, whose output is meant to be
  // pasted as it is; the general role still gets it.
  EXPECT_EQ(build_deep_protocol_appendix_for_role("deep", " image_generator", "x", "正文"), std::nullopt);
  EXPECT_TRUE(build_deep_protocol_appendix_for_role("deep", "general_structurer", "x", "正文"));
  // Here the input is plain ASCII and the answer is Chinese, so the answer's language can also
  // select the Chinese text.
  EXPECT_TRUE(ends_with(*build_deep_protocol_appendix("deep", "a", "正文"), "修正后再输出。"));
}

}  // namespace
