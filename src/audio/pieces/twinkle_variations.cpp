// Variations on "Ah vous dirai-je, Maman": the theme, a running variation and the theme
// again in full chords, in one pass.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {

Score build_twinkle_variations() {
  return from_sections(85, {R"(
    C5+C3:100 C5:86 G5+E3:94 G5:86 A5+F3:94 A5:86 G5+E3:96 | F5+D3:94 F5:86 E5+C3:92 E5:84 D5+G2:92 D5:84 C5+C3:96
    G5+E3:94 G5:86 F5+D3:92 F5:84 E5+C3:92 E5:84 D5+G2:94 | G5+E3:94 G5:86 F5+D3:92 F5:84 E5+C3:92 E5:84 D5+G2:94
    C5+C3:98 C5:86 G5+E3:94 G5:86 A5+F3:94 A5:86 G5+E3:96 | F5+D3:94 F5:86 E5+C3:92 E5:84 D5+G2:92 D5:84 C5+C3:96
    D5:86 C6:92 B5:86 A5:86 G5:86 F5:84 E5:84 D5:84 C5:84 B4:84 C5+C3:94 E5:86 G5:88 C6:94 B5:88 C6:90
    B5+G2:94 A5:86 G5:86 F5:84 E5+C3:92 D5:84 C5:84 B4:84 C5+C3:94 D5:86 E5:86 F5:86
    G5+E3:94 F5:86 E5:84 D5:84 C5+F3:92 B4:84 A4:84 G4:84 F4+G2:90 E4:84 D4:82 E4:84 F4:84 G4:86 C5+C3:108
  )"});
}

}  // namespace kivo::score_sequencer::pieces
