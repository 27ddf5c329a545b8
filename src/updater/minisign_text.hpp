#pragma once
// The line rule of minisign key and signature texts.
#include <string_view>
#include <vector>

namespace kivo::minisign_verify {

// Splits at each line feed; a final line feed opens no further line; every line loses its
// trailing carriage returns. An empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace kivo::minisign_verify
