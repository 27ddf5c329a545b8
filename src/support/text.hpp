#pragma once
// Byte-level text helpers shared by the parsers of requests, paths and templates.
#include <string>
#include <string_view>

namespace kivo::support {

// Value of a hexadecimal digit, -1 for any other character.
int hex_digit_value(char c);

// A-Z lowered; every other byte (UTF-8 included) unchanged.
std::string ascii_lower(std::string_view s);

// Whether every byte is an ASCII letter or digit or one of `also` (true for empty text).
bool ascii_alnum_or(std::string_view s, std::string_view also);

// Space, tab, CR, LF, VT and FF removed from both ends (protocol text; see unicode.hpp for
// Unicode white space).
std::string_view trim_ascii_space(std::string_view s);

// Every occurrence of `from` replaced, left to right, never rescanning replaced text; an empty
// `from` changes nothing.
void replace_all(std::string& s, std::string_view from, std::string_view to);

// %XX escapes decoded bytewise; a malformed escape stays literal. Query strings (form encoding)
// also read '+' as a space. The result may be invalid UTF-8.
enum class PlusSign { literal, space };
std::string percent_decode(std::string_view s, PlusSign plus = PlusSign::literal);

}  // namespace kivo::support
