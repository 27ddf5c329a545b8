/*
 * Builds the system and user messages for one rewrite, and decides whether a protocol text is
 * appended to the finished answer. The role and the deep flag choose the system prompt, while the
 * triage flag changes both messages together. The user message then runs from role information
 * through the must-keep words and the instruction to the input text, which comes last.
 */
#include "prompt/prompt_messages.hpp"

#include "prompt/header_gate.hpp"
#include "prompt/system_prompts.hpp"
#include "prompt/unicode_text.hpp"

namespace kivo::prompt_engine {

using namespace kivo::prompt_text;
namespace sp = system_prompts;

namespace {

constexpr std::string_view kHardConstraintHeading =
    "【只读硬约束词表（必须原样保留在输出提示词中，严禁拼写纠错、改名、翻译或遗漏）】：";

// These instructions go inside a bracket that build_prompt_messages opens before them and closes
// with "）】：", so none of them may close it itself.
constexpr std::string_view kInstructionFixed = "请将其重构为直接发送给 AI 执行的专业提示词，切勿直接回答或执行该任务";
constexpr std::string_view kInstructionFixedTriage =
    "请先在第 1 行输出 @triage:真实核心诉求|待澄清歧义或无，第 2 行起输出发给 AI 执行的专业提示词，切勿直接回答或执行该任务";
constexpr std::string_view kInstructionMedia =
    "请直接将其编译为可一键粘贴至生图/生视频引擎的纯净提示词正文（严禁输出 # 角色设定 等对话式标题）";
constexpr std::string_view kInstructionMediaTriage =
    "请先在第 1 行输出 @triage:真实核心诉求|待澄清歧义或无，第 2 行起直接输出可一键投喂生图/生视频引擎的纯净提示词（严禁 # "
    "角色设定 等标题）";
constexpr std::string_view kInstructionAuto = "请先在首行输出 @role:ID|角色名，再从第二行起严格依据所选角色类型输出提示词正文";
constexpr std::string_view kInstructionAutoTriage =
    "请先在第 1 行输出 @role:ID|角色名，第 2 行输出 @triage:真实核心诉求|待澄清歧义或无，第 3 行起严格依据所选角色类型输出提示词"
    "正文";

std::string_view system_prompt_for(const OptimizeRequest& request, bool deep) {
  // Automatic role choice is tested first, so any roleId sent along with it has no effect on the
  // system prompt.
  if (request.isAutoRole) return deep ? sp::kAutoRoleDeep : sp::kAutoRoleDirect;
  const std::string_view role = trim(request.roleId);
  if (role == "image_generator") return deep ? sp::kImageDeep : sp::kImageDirect;
  if (role == "video_generator") return deep ? sp::kVideoDeep : sp::kVideoDirect;
  return deep ? sp::kFixedRoleDeep : sp::kFixedRoleDirect;
}

// Tokens "a.txt" and "v2" come out under the heading as `a.txt`、`v2`. An empty list gives an empty
// string, so the heading never stands without entries.
std::string hard_constraint_block(const std::vector<std::string>& must_keep) {
  if (must_keep.empty()) return {};
  std::string block = "\n\n";
  block.append(kHardConstraintHeading).append("\n");
  for (std::size_t i = 0; i < must_keep.size(); ++i) {
    if (i) block.append("、");
    block.append("`").append(must_keep[i]).append("`");
  }
  return block;
}

}  // namespace

bool is_generative_media_role(std::string_view role_id) {
  const std::string_view id = trim(role_id);
  // The match is exact and case-sensitive after trimming. system_prompt_for tests the same two
  // ids, so a new media role has to be added in both places.
  return id == "image_generator" || id == "video_generator";
}

PromptMessages build_prompt_messages(const OptimizeRequest& request, bool deep, bool needs_triage,
                                     const std::vector<std::string>& must_keep, std::string_view input_text) {
  PromptMessages m;
  m.system = std::string(system_prompt_for(request, deep));
  // The same flag picks the triage wording of the user message below; the two must agree on
  // whether a triage line is expected.
  if (needs_triage) m.system.append(sp::kTriageAppendix);

  if (request.isAutoRole) {
    m.user = "【候选角色列表（ID | 专业角色名：专属优化准则）】：\n";
    for (std::size_t i = 0; i < request.candidateRoles.size(); ++i) {
      const CandidateRoleItem& c = request.candidateRoles[i];
      if (i) m.user.append("\n");
      m.user.append("- ").append(c.id).append(" | ").append(c.title);
      const std::string_view spec = trim(c.spec);
      // A role with a blank spec ends after its title, without a dangling colon.
      if (!spec.empty()) m.user.append("：").append(spec);
    }
    m.user.append(hard_constraint_block(must_keep));
    m.user.append("\n\n【用户原始输入（切勿直接回答，");
    m.user.append(needs_triage ? kInstructionAutoTriage : kInstructionAuto);
  } else {
    const bool media = is_generative_media_role(request.roleId);
    m.user = "【选定的专业角色】：";
    m.user.append(trim(request.roleTitle)).append("\n");
    m.user.append("【角色赋能与优化准则】：").append(trim(request.roleSystemSpec));
    m.user.append(hard_constraint_block(must_keep));
    m.user.append("\n\n【用户原始输入（");
    if (media)
      m.user.append(needs_triage ? kInstructionMediaTriage : kInstructionMedia);
    else
      m.user.append(needs_triage ? kInstructionFixedTriage : kInstructionFixed);
  }
  m.user.append("）】：\n");
  // Inserted as given, with no trimming or escaping. The caller passes the text separately from
  // request.rawInput so that it can send a cleaned form.
  m.user.append(input_text);
  return m;
}

std::optional<std::string> build_deep_protocol_appendix(std::string_view thinking_mode, std::string_view input_text,
                                                        std::string_view output_text) {
  if (trim(thinking_mode) != "deep") return std::nullopt;
  const std::string_view output = trim(output_text);
  // An empty answer gets no appendix, and an answer that already holds either heading, Chinese or
  // English, does not get a second one.
  if (output.empty() || contains(output, "# 推进与决策协议") || contains(output, "# Execution & Alignment Protocol"))
    return std::nullopt;
  return std::string(is_mostly_english_text(input_text, output) ? sp::kDeepProtocolEn : sp::kDeepProtocolZh);
}

std::optional<std::string> build_deep_protocol_appendix_for_role(std::string_view thinking_mode,
                                                                 std::string_view role_id,
                                                                 std::string_view input_text,
                                                                 std::string_view output_text) {
  // Media roles are ruled out before the mode is looked at, so even deep mode adds nothing to an
  // image or video prompt.
  if (is_generative_media_role(role_id)) return std::nullopt;
  return build_deep_protocol_appendix(thinking_mode, input_text, output_text);
}

}  // namespace kivo::prompt_engine
