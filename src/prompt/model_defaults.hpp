#pragma once
// The hosted provider's endpoint and model: one definition for the panel's requests, the engine's
// fallbacks and the magic optimizer's requests (the pages carry the same two values).
#include <string_view>

namespace kivo::prompt_engine {

inline constexpr std::string_view kHostedBaseUrl = "https://api.deepseek.com";
inline constexpr std::string_view kHostedModel = "deepseek-flash";

}  // namespace kivo::prompt_engine
