#pragma once
// The text rules of minisign key and signature texts: Unicode trimming, line splitting and UTF-8
// validation.
#include <string_view>
#include <vector>

namespace kivo::minisign_verify {

// Removes leading and trailing Unicode White_Space. Bytes that are not valid UTF-8 are never
// white space and stop the trimming.
std::string_view trim_unicode(std::string_view text);

// Splits at each line feed; a final line feed opens no further line; every line loses its
// trailing carriage returns. An empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view bytes);

}  // namespace kivo::minisign_verify
