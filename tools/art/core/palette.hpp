#pragma once
// The four skins: same fox, different outfit colours and trinkets.
#include <array>
#include <cstdint>
#include <string_view>

namespace kivo::art {

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb hex(std::uint32_t v);
Rgb mix(Rgb a, Rgb b, double t);

enum class Trinket { Moon, Crane, Knot, Compass };

struct Palette {
  std::string_view id;
  Rgb fur;        // shared face fur; the face atlas paints with it, so every skin uses the same value
  Rgb fur_shade;  // rim shading and the belly edge
  Rgb outline;
  Rgb ear_inner;
  Rgb tail_tip;
  Rgb cape;
  Rgb cape_shade;
  Rgb trim;
  Rgb accent;
  Rgb pattern;  // motif drawn on the cape hem
  Rgb vial;     // liquid of the little potion at the hip
  Trinket trinket;
};

// The face colours do not change with the skin: one face atlas serves all skins.
struct FaceInk {
  Rgb eye;
  Rgb eye_shine;
  Rgb nose;
  Rgb mouth;
  Rgb blush;
};
const FaceInk& face_ink();
Rgb face_fur();

const std::array<Palette, 4>& skins();
// Nullptr for an unknown id.
const Palette* find_skin(std::string_view id);

}  // namespace kivo::art
