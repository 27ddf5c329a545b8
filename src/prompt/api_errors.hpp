#pragma once
// Endpoint URL normalisation and the wording of model-service failures.
#include <cstdint>
#include <string>
#include <string_view>

#include "prompt/model_defaults.hpp"

namespace kivo::prompt_engine {

inline constexpr std::size_t kErrorDetailChars = 160;
// A server-chosen `error.message` is quoted up to this many characters.
inline constexpr std::size_t kErrorMessageChars = 300;

std::string normalize_chat_completions_url(std::string_view base_url);
std::string format_concise_api_error(uint16_t status, std::string_view body, bool english);

}  // namespace kivo::prompt_engine
