#pragma once
// Small Unicode helpers for the prompt code: code points, White_Space, full lower-casing (ICU).
#include <cstddef>
#include <string>
#include <string_view>

#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::prompt_text {

using support::is_white_space;  // Unicode White_Space property
// Unicode trim. ASCII white space (all of it White_Space) goes first without ICU, which settles
// the common case of a stream line.
inline std::string_view trim(std::string_view text) {
  auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  if (text.empty() || (static_cast<unsigned char>(text.front()) < 0x80 && static_cast<unsigned char>(text.back()) < 0x80))
    return text;
  return support::trim_white_space(text);
}

// Number of code points (invalid sequences count one each).
inline std::size_t count_code_points(std::string_view text) { return support::char_count(text); }
// The first `n` code points of `text`.
inline std::string first_code_points(std::string_view text, std::size_t n) {
  return std::string(support::truncate_chars(text, n));
}

// Decodes UTF-8; every invalid sequence becomes U+FFFD.
std::u32string to_code_points(std::string_view text);
std::string from_code_points(std::u32string_view cps);
using support::append_utf8;

bool is_blank(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string remove_white_space(std::string_view text);
// Runs of characters between White_Space.
std::size_t count_words(std::u32string_view cps);

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view text);
using support::ascii_lower;
std::string ascii_upper(std::string_view text);

inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }
// U+4E00..U+9FFF and U+3400..U+4DBF.
inline bool is_cjk_ideograph(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF); }
std::size_t count_cjk_ideographs(std::string_view text);

inline bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }
inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace kivo::prompt_text
