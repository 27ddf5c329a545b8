#pragma once
// The key the magic optimizer answers to while the preferences cannot be read.
#include <string_view>

namespace kivo::lib {

inline constexpr std::string_view kDefaultMagicShortcut = "Alt+E";

}  // namespace kivo::lib
