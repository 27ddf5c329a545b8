#pragma once
// Lossless clean-up of a rough prompt and extraction of the tokens a rewrite must keep verbatim.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/triage.hpp"

namespace kivo::prompt_preprocess {

inline constexpr std::size_t kMaxMustKeep = 16;

struct PreprocessReport {
  std::string sanitized;
  std::vector<std::string> must_keep;
  float score = 0.0f;
  bool needs_triage = false;
  std::optional<ExemptReason> exemption;
};

std::string sanitize_lossless_input(std::string_view text);
std::vector<std::string> extract_must_keep_tokens(std::string_view text);
// The only way into the must-keep list; `seen` holds the lower-cased entries of one extraction.
void push_unique_must_keep(std::vector<std::string>& list, std::set<std::string>& seen, std::string_view candidate);
PreprocessReport analyze_prompt_preprocess(std::string_view raw, TriageMode mode);

}  // namespace kivo::prompt_preprocess
