// Hungarian Dance No. 5: the G minor csardas theme three times around the lighter middle
// part, a held chord and the closing chord.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kTheme = R"(
  D4:96! G4+G2:98 Bb4:88 D5+D3:94 Bb4:86 G5+G2:100 F#5:88 G5:90 A5+D3:94 G5:86
  Bb5+G2:98 A5:88 G5:86 F#5:90 E5:84 F#5:86 G5+Eb3:96 D5:86 Bb4+D3:92 G4+G2:98
)";

constexpr std::string_view kMiddle = R"(
  D5+Bb2:96 D5:88 Eb5:88 F5+Bb2:94 F5:88 G5+Eb3:94 F5:86 Eb5:86 D5+Bb2:94 C5:84
  Bb4+G2:94 C5:86 D5+F2:94 Eb5:86 F5+Bb2:96 G5:88 A5+F3:96 Bb5:90 A5+F3:94 G5:86
  F5+Bb2:94 Eb5:86 D5+F2:92 C5:84 Bb4+Bb2:96
)";

}  // namespace

Score build_hungarian_dance_5() {
  Score s = from_sections(87, {kTheme, kTheme, kMiddle, kTheme});
  push_step(s, {74, 55, 67}, true, 1.06f);
  push_step(s, {67, 43, 50, 58}, true, 1.12f);
  return s;
}

}  // namespace kivo::score_sequencer::pieces
