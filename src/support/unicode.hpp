#pragma once
// Unicode text helpers over UTF-8 strings (ICU underneath).
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::support {

bool is_valid_utf8(std::string_view s);

// Lossy UTF-8: every ill-formed sequence becomes one U+FFFD per maximal subpart (a lead byte and
// the continuation bytes that could still have completed it; at least one byte).
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// How a UTF-8 text stops being valid.
struct Utf8Prefix {
  enum class Stop { none, invalid, incomplete };
  std::size_t valid = 0;  // length of the valid prefix
  Stop stop = Stop::none;
  // Bytes of the sequence that stops it: its maximal subpart when invalid, the rest of the text
  // when it is a character cut short by the end.
  std::size_t stop_len = 0;
};
Utf8Prefix valid_utf8_prefix(std::string_view s);

// Decodes the code point at s[i] and advances i; an ill-formed sequence gives U+FFFD.
char32_t next_code_point_lossy(std::string_view s, std::size_t& i);
std::u32string decode_utf8_lossy(std::string_view s);
void append_utf8(std::string& out, char32_t c);
void append_utf8_lossy(std::string_view bytes, std::string& out);
std::string utf8_lossy(std::string_view bytes);

// Leading and trailing characters with the Unicode White_Space property removed.
std::string_view trim_white_space(std::string_view s);
bool is_white_space(char32_t c);

// Full case folding (for case-insensitive comparison).
std::string fold_case(std::string_view s);

// Lower case by the full Unicode mappings, locale-independent (names compared with lower-case words).
std::string lower_case(std::string_view s);
// Canonical composition (NFC). Invalid UTF-8 is returned unchanged.
std::string to_nfc(std::string_view s);

// Number of code points; invalid bytes count one each.
std::size_t char_count(std::string_view s);

// The first max_chars code points (never splits a character).
std::string_view truncate_chars(std::string_view s, std::size_t max_chars);

}  // namespace kivo::support
