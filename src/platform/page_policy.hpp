#pragma once
// What every page of the program answers so that no other origin can frame it (clickjacking of
// consent and save buttons): both the old header and the policy directive that replaced it.
#include <string_view>

namespace kivo::platform {

inline constexpr std::string_view kFrameOptionsHeader = "X-Frame-Options";
inline constexpr std::string_view kFrameOptionsDeny = "DENY";
inline constexpr std::string_view kNoFrameAncestors = "frame-ancestors 'none'";

}  // namespace kivo::platform
