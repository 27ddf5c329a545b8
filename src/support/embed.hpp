#pragma once
// Access to files linked into the executable by kivo_embed() in CMake. Declare once at global
// namespace scope with KIVO_EMBED_DECLARE(symbol), then call kivo_embedded_<symbol>().
#include <cstddef>
#include <string_view>

#define KIVO_EMBED_DECLARE(sym)                                                            \
  extern "C" const char kivo_embed_##sym##_begin[];                                        \
  extern "C" const char kivo_embed_##sym##_end[];                                          \
  inline std::string_view kivo_embedded_##sym() {                                          \
    return std::string_view(kivo_embed_##sym##_begin,                                      \
                            static_cast<std::size_t>(kivo_embed_##sym##_end -              \
                                                     kivo_embed_##sym##_begin));           \
  }
