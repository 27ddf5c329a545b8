// Canon in D: the descending line over the eight-note ground bass, then the variations that
// grow above it, in one pass.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {

Score build_canon_in_d() {
  return from_sections(94, {R"(
    F#5+D3:104 E5+A2:98 D5+B2:100 C#5+F#2:96 B4+G2:98 A4+D2:94 B4+G2:96 C#5+A2:98
    D5+D3:98 C#5:86 B4:84 A4:84 G4+G2:92 F#4:82 G4:84 E4:84
    D4+D3:94 F#4:84 A4+A2:94 G4:84 F#4+B2:92 D4:82 F#4+F#2:92 E4:82 D4+G2:92 B3:80 D4+D2:90 A4:84 G4+G2:92 B4:84 A4+A2:94 G4:84
    F#4+D3:94 D4:82 E4:82 C#5+A2:96 D5:88 F#5:90! A5+B2:98 A4:84 B4+F#2:92 G4:84 A4:84 F#4+G2:92 D4:82 D5:86 D5+D2:94 C#5:86
    D5+D3:96 C#5:86 D5:86 D4+A2:92 C#4:80 A4:84 E4+B2:92 F#4:82 D4+F#2:90 D5:86 C#5+G2:92 B4:84 C#5:86 F#5+D2:96 A5:90! B5+G2:96
    G5:88 F#5:88 E5:86 G5:88 F#5+D3:94 E5:86 D5+A2:94 C#5:86 B4+B2:92 A4:84 G4+F#2:92 F#4:82 E4+G2:90 G4:84 F#4+A2:92 E4:82
    D4+D3:96 E4:84 F#4:84 G4:84 F#4:84 G4:84 A4:86 B4:86 A4:84 G4:84 F#4:84 E4:84 F#4+A2:94 D5+D2:106
  )"});
}

}  // namespace kivo::score_sequencer::pieces
