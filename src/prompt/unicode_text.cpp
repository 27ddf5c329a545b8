/*
 * Implements the text helpers by walking UTF-8 one code point at a time with the lossy decoder, so
 * malformed bytes don't stop a scan. The trimming functions return views into the caller's text,
 * whereas the converting ones build new strings. ICU is used just for lower-casing text that isn't
 * pure ASCII.
 */
#include "prompt/unicode_text.hpp"

#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <cstdint>

namespace kivo::prompt_text {

std::u32string to_code_points(std::string_view text) { return support::decode_utf8_lossy(text); }

std::string from_code_points(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    if (!is_white_space(support::next_code_point_lossy(text, j))) break;
    i = j;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t j = start;
    char32_t c = support::next_code_point_lossy(text.substr(0, end), j);
    // Stops unless the decoded character ends exactly at `end`, which leaves malformed tails
    // untouched. For U+3000 (E3 80 80) the step back lands on E3, three bytes are read, and the
    // space is removed.
    if (j != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = support::next_code_point_lossy(text, i);
    // Copies the source bytes instead of re-encoding, so malformed sequences pass through
    // unchanged.
    if (!is_white_space(c)) out.append(text.substr(start, i - start));
  }
  return out;
}

std::size_t count_words(std::u32string_view cps) {
  std::size_t words = 0;
  bool in_word = false;
  for (char32_t c : cps) {
    if (is_white_space(c)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return ascii_lower(text);
  // The result can differ in byte length from the input, so offsets must not be carried between
  // the two. The root locale keeps "I" mapping to "i" whatever the system language.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::size_t count_cjk_ideographs(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();)
    if (is_cjk_ideograph(support::next_code_point_lossy(text, i))) ++n;
  return n;
}

}  // namespace kivo::prompt_text
