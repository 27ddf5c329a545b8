/*
 * Keeps the colours as fixed data, with the skin table and the shared face ink built on first use
 * and then handed out by reference, so a pointer from find_skin stays good for the rest of the
 * run.
 */
#include "palette.hpp"

namespace kivo::art {

Rgb hex(std::uint32_t v) {
  // 0xF6C658 splits into 246, 198 and 88, each divided by 255; bits above the low 24 are ignored.
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb face_fur() { return hex(0xFFFCF6); }

const FaceInk& face_ink() {
  static const FaceInk ink{hex(0x2C2340), hex(0xFFFFFF), hex(0x3A2C3F), hex(0x4A3848), hex(0xFF9FB2)};
  return ink;
}

const std::array<Palette, 4>& skins() {
  // Values follow the field order of Palette; the colours share one type, so two swapped entries
  // would still compile.
  static const std::array<Palette, 4> all{{
      {"classic", face_fur(), hex(0xEADCC8), hex(0x4A3F5C), hex(0xF8C3C6), hex(0xF3D6A2), hex(0x2A324E),
       hex(0x1E243A), hex(0xF6C658), hex(0x7DD3FC), hex(0xF8F3E8), hex(0x7DD3FC), Trinket::Moon},
      {"qingci", face_fur(), hex(0xD5E3DA), hex(0x3E5A52), hex(0xF4C8C2), hex(0xA7C7B7), hex(0x7FA99B),
       hex(0x5E867A), hex(0xEEF4E8), hex(0x7FA99B), hex(0x516F66), hex(0xB8E0CF), Trinket::Crane},
      {"jinli", face_fur(), hex(0xF1D9BF), hex(0x5E2B27), hex(0xF9B4A6), hex(0xE9A24A), hex(0x9A312D),
       hex(0x74211F), hex(0xE1A64A), hex(0xE2A346), hex(0xFFF3DF), hex(0xFF8A5B), Trinket::Knot},
      {"shanhai", face_fur(), hex(0xD3DEDB), hex(0x274B55), hex(0xF2C4BC), hex(0x5F98A5), hex(0x274B55),
       hex(0x1B3840), hex(0xD1AE72), hex(0x7FB8C7), hex(0x4A7F8C), hex(0x8FD3C9), Trinket::Compass},
  }};
  return all;
}

const Palette* find_skin(std::string_view id) {
  for (const auto& p : skins()) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace kivo::art
