#pragma once
#include <string_view>

namespace kivo::audio_engine {
// Strips leading and trailing Unicode White_Space from UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);
}  // namespace kivo::audio_engine
