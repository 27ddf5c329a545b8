/*
 * Finds the must-keep tokens that a rewrite lost and writes them back into it. The list returned
 * by the audit is what the append step takes; that step adds a bulleted section to Markdown text
 * and a trailing run of tokens to plain text. Neither keeps state between calls.
 */
#include "prompt/fidelity.hpp"

#include <array>

#include "prompt/unicode_text.hpp"

namespace kivo::prompt_preprocess {

using namespace kivo::prompt_text;

std::vector<std::string> audit_hard_token_fidelity(const std::vector<std::string>& must_keep, std::string_view output) {
  std::vector<std::string> missing;
  // A blank output reports nothing missing, so an empty rewrite is not filled with constraints
  // alone.
  if (must_keep.empty() || is_blank(output)) return missing;
  const std::string lower = to_lower(output);
  const std::string squeezed = remove_white_space(lower);
  for (const std::string& token : must_keep) {
    const std::string t1 = to_lower(token);
    const std::string t2 = remove_white_space(t1);
    // The second comparison forgives changed spacing: "85 mm" is not found in "an 85mm lens" as
    // written, but "85mm" is found in "an85mmlens".
    if (!contains(lower, t1) && !contains(squeezed, t2)) missing.push_back(token);
  }
  return missing;
}

namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep, bool backticks) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(sep);
    if (backticks) out.push_back('`');
    out.append(items[i]);
    if (backticks) out.push_back('`');
  }
  return out;
}

// Only a level-one heading at the start of the text or of a line counts; "## " alone does not.
bool is_markdown(std::string_view text) { return starts_with(text, "# ") || contains(text, "\n# "); }

bool ends_with_sentence_mark(std::string_view text) {
  static constexpr std::array<std::string_view, 10> kMarks = {",", ".", ";", "!", "?", "，", "。", "；", "！", "？"};
  for (auto mark : kMarks)
    if (ends_with(text, mark)) return true;
  return false;
}

}  // namespace

std::string append_missing_hard_constraints(std::string_view output, const std::vector<std::string>& missing,
                                            bool english) {
  if (missing.empty()) return std::string(output);
  std::string result(trim_end(output));

  if (is_markdown(result)) {
    const std::string list = join(missing, english ? ", " : "、", true);
    const std::string_view heading = english ? "# Preserved Hard Constraints" : "# 补充硬性约束（源自原始输入）";
    // The section is already there, so only another bullet is added and heading and instruction
    // are not repeated.
    if (contains(result, heading)) return result + "\n- " + list;
    result.append("\n\n").append(heading);
    if (english) {
      result.append(
          "\n- Strictly preserve and honor these exact identifiers, flags, paths, and metrics from the raw request "
          "without renaming or altering them: ");
      result.append(list).append(".");
    } else {
      result.append("\n- 执行时请严格保留并对齐以下源自原始输入的专有标识符、路径参数与量化指标，禁止擅自改名或省略：");
      result.append(list).append("。");
    }
    return result;
  }

  std::vector<std::string> flags;
  std::vector<std::string> others;
  // Flags are kept apart so that they end the text: "A cat" missing "--ar 16:9" and "85mm" becomes
  // "A cat, 85mm --ar 16:9".
  for (const std::string& token : missing)
    (token.size() >= 2 && starts_with(token, "--") ? flags : others).push_back(token);
  if (!others.empty()) {
    result.append(ends_with_sentence_mark(result) ? " " : ", ");
    result.append(join(others, ", ", false));
  }
  if (!flags.empty()) result.append(" ").append(join(flags, " ", false));
  return result;
}

}  // namespace kivo::prompt_preprocess
