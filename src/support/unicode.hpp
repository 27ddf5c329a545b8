#pragma once
// Unicode text helpers over UTF-8 strings (ICU underneath).
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::support {

bool is_valid_utf8(std::string_view s);

// Leading and trailing characters with the Unicode White_Space property removed.
std::string_view trim_white_space(std::string_view s);
bool is_white_space(char32_t c);

// Full case folding (for case-insensitive comparison).
std::string fold_case(std::string_view s);

// Canonical composition (NFC). Invalid UTF-8 is returned unchanged.
std::string to_nfc(std::string_view s);

// Number of code points; invalid bytes count one each.
std::size_t char_count(std::string_view s);

// The first max_chars code points (never splits a character).
std::string_view truncate_chars(std::string_view s, std::size_t max_chars);

}  // namespace kivo::support
