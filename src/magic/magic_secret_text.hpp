#pragma once
// Byte tests shared by the secret screen's rules. Every rule scans the text in one pass with
// bounded look-ahead: the screen runs on whatever the user typed, however long.
#include <string_view>

namespace kivo::magic_optimizer::secret_text {

inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_alpha(char c) { return is_upper(c) || is_lower(c); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
inline bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Letters, digits, "-" and "_": what keys and tokens are written with.
inline bool token_char(char c) { return is_alnum(c) || c == '-' || c == '_'; }
inline bool blank(char c) { return c == ' ' || c == '\t'; }
inline bool line_end(char c) { return c == '\n' || c == '\r'; }
inline char lower(char c) { return is_upper(c) ? static_cast<char>(c + 32) : c; }

// `word` at `at`, ASCII letters compared without case.
inline bool at_word(std::string_view t, std::size_t at, std::string_view word) {
  if (at > t.size() || t.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(t[at + i]) != lower(word[i])) return false;
  return true;
}

// What a random key is made of: some digits and letters of both cases (`cased`), or digits and
// letters when the format has only one case.
inline bool looks_random(std::string_view body, bool cased) {
  bool upper = false, lower_case = false, digit = false;
  for (char c : body) {
    upper |= is_upper(c);
    lower_case |= is_lower(c);
    digit |= is_digit(c);
  }
  return digit && (cased ? upper && lower_case : upper || lower_case);
}

// A stand-in for a value in documentation and templates: "<token>", "${TOKEN}", "{{ key }}",
// "%KEY%", "YOUR_API_KEY", "sk-xxxx", "00000000", "sk-...".
inline bool placeholder(std::string_view v) {
  if (v.empty()) return true;
  if (std::string_view("$%{<[*#").find(v.front()) != std::string_view::npos) return true;
  if (v.find("...") != std::string_view::npos || v.find("…") != std::string_view::npos) return true;
  std::size_t run = 1;
  for (std::size_t i = 1; i < v.size(); ++i) {
    run = v[i] == v[i - 1] ? run + 1 : 1;
    if (run >= 6 && std::string_view("xX*#0._-").find(v[i]) != std::string_view::npos) return true;
  }
  for (std::size_t i = 0; i + 4 <= v.size(); ++i)
    if (at_word(v, i, "your") || at_word(v, i, "xxxx") || at_word(v, i, "redacted")) return true;
  return false;
}

}  // namespace kivo::magic_optimizer::secret_text
