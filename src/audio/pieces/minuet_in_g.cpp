// Minuet in G major: the first strain twice around its half cadence, then the second strain.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kStrain = R"(
  D5+G3:104 G4:86 A4:88 B4:88 C5:90 | D5+B3:100 G4:84 G4:84 | E5+C4:100 C5:88 D5:88 E5:90 F#5:92!
  G5+B3:102 G4:84 G4:84 | C5+A3:98 D5:88 C5:88 B4:86 A4:86 | B4+G3:98 C5:88 B4:86 A4:86 G4:84
)";
constexpr std::string_view kHalfCadence = "F#4+D3:96. G4:86 A4:88 B4:88 G4:86 A4+D3:100";

constexpr std::string_view kSecondStrain = R"(
  A4+D3:96 B4:88 A4:86 G4:86 F#4+D3:94 G4+G2:104
  B5+G3:104 G5:90 A5+F#3:96 B5:92 G5:90 | A5+F#3:100 D5:86 E5+C#4:94 F#5:90 D5:88
  G5+E3:100 E5:88 F#5+D3:94 G5:92 D5:88 | C#5+A3:98 B4:86 C#5+E3:94. A4:86
  A4+F#3:96 B4:88 C#5+A3:94 D5:90 E5+C#4:94 F#5:92 | G5+E3:100 F#5:90 E5+A3:96 | D5+D3:108
)";

}  // namespace

Score build_minuet_in_g() {
  return from_sections(93, {kStrain, kHalfCadence, kStrain, kSecondStrain});
}

}  // namespace kivo::score_sequencer::pieces
