#pragma once
// The built-in companion profile, linked into the executable byte for byte from its one source
// file; companion.json is seeded with it.
#include <string_view>

namespace kivo::companion_config {

std::string_view default_companion_json();

}  // namespace kivo::companion_config
