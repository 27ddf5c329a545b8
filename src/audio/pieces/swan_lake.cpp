// Swan Lake, the swans' theme: stated twice, the middle phrase, the theme again and the
// closing B minor chord.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kTheme = R"(
  F#5+B3:104 B4:84 C#5:86 D5:88 E5:90 F#5+D4:98 D5:86 F#5:90 D5:86 F#5:92
  B4+G3:98 D5:86 B4:84 G4:84 D5:88 B4+B2:96
)";

constexpr std::string_view kMiddle = R"(
  C#5+F#3:96 D5+F#3:86 E5+A3:94 F#5+A3:90 G5+B3:96 A5+D4:90 | G5+E3:94 F#5:88 E5+C#4:94 G5:90 F#5+D4:94. D5:86
  E5+A3:94 F#5:88 | D5+F#3:94 C#5:86 B4+G3:94 D5:88 C#5+E3:94 A4:84 | B4+B2:94 C#5:86 D5+F#3:94 E5:88
  F#5+B3:96 A#4+F#3:94 B4+B2:98
)";

}  // namespace

Score build_swan_lake() {
  Score s = from_sections(76, {kTheme, kTheme, kMiddle, kTheme});
  push_step(s, {71, 47, 54, 62}, true, 1.12f);
  return s;
}

}  // namespace kivo::score_sequencer::pieces
