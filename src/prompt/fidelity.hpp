#pragma once
// Which must-keep tokens a rewrite lost, and writing them back into it.
#include <string>
#include <string_view>
#include <vector>

namespace kivo::prompt_preprocess {

// Tokens of `must_keep` absent from `output` (ignoring case and white space), in list order.
std::vector<std::string> audit_hard_token_fidelity(const std::vector<std::string>& must_keep, std::string_view output);

std::string append_missing_hard_constraints(std::string_view output, const std::vector<std::string>& missing,
                                            bool english);

}  // namespace kivo::prompt_preprocess
