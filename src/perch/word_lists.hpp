#pragma once
// Tests of a text against the fixed word lists of the classifiers.
#include <algorithm>
#include <array>
#include <string_view>

namespace kivo::window_perch {

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

template <std::size_t N>
bool equals_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

}  // namespace kivo::window_perch
