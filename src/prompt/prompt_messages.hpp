/*
 * Declares how a request becomes the pair of messages sent to the model, and how the answer may
 * gain a closing protocol text once it is complete.
 */
#pragma once
// The system and user messages of one rewrite, and the deep-mode protocol appendix.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/optimize_request.hpp"

namespace kivo::prompt_engine {

struct PromptMessages {
  std::string system;
  std::string user;
};

PromptMessages build_prompt_messages(const OptimizeRequest& request, bool deep, bool needs_triage,
                                     const std::vector<std::string>& must_keep, std::string_view input_text);

bool is_generative_media_role(std::string_view role_id);

// Gives nullopt when nothing is to be appended. It knows nothing of roles, so a caller must rule
// out media roles itself or use the variant below.
std::optional<std::string> build_deep_protocol_appendix(std::string_view thinking_mode, std::string_view input_text,
                                                        std::string_view output_text);
std::optional<std::string> build_deep_protocol_appendix_for_role(std::string_view thinking_mode,
                                                                 std::string_view role_id,
                                                                 std::string_view input_text,
                                                                 std::string_view output_text);

}  // namespace kivo::prompt_engine
