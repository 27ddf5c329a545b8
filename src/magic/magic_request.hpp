#pragma once
// The optimize request a magic cast sends, built from the stored magic settings and the model
// settings the panel wrote into the client profile.
#include <string>
#include <string_view>
#include <variant>

#include "prompt/optimize_request.hpp"
#include "support/json_value.hpp"

namespace kivo::magic_optimizer {

inline constexpr std::string_view kCustomDefaultBaseUrl = "https://api.openai.com/v1";
inline constexpr std::string_view kCustomDefaultModel = "gpt-4o-mini";
// The hosted provider's model for a cast when the settings name none; the panel has its own default.
inline constexpr std::string_view kCastHostedModel = "deepseek-chat";

struct MagicRequestPrefs {
  std::string default_role;
  std::string thinking_mode;
  std::string triage_mode;
  json::Value client_profile;
};

struct BuiltRequest {
  prompt_engine::OptimizeRequest request;
  std::string preview_title;
};

// The request with the title the bubble shows first, or the message that ends the cast.
std::variant<BuiltRequest, std::string> build_optimize_request_from_prefs(std::string_view input,
                                                                           const MagicRequestPrefs& prefs,
                                                                           bool english);

}  // namespace kivo::magic_optimizer
