// Liebestraum No. 3: the long-breathed A flat melody rising to its climax and settling, in
// one pass.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {

Score build_liebestraum() {
  return from_sections(74, {R"(
    C5+Ab2:100 C5:86 B4:84 C5+Ab3:92 Eb5:88 Db5+Ab2:94 | C5:86 Bb4:84 Ab4:84 G4+Eb2:90 Ab4:84 Bb4:86
    C5+Ab2:96 Eb5:88 Ab5+C4:98 G5:88 F5+Db3:94 Eb5:86 Db5+Db3:92 C5:84 Bb4+Eb3:92 Db5:86
    C5+Ab2:96 Ab4:84 Bb4:84 C5:86 Db5:86 Eb5:88 | F5+Db3:98 F5:88 E5:86 F5+Db4:94 Ab5:90 Gb5+Db3:94 F5:86 Eb5+Bb2:92 Db5:84
    C5:86 Db5:86 Eb5+C3:94 F5:88 G5+Eb3:96 Ab5:90 Bb5+Eb3:98 C6:96 C6+F3:102 Bb5:94 Bb5+G3:98 Ab5:90
    G5+Eb3:96 F5:88 Eb5+C3:94 Db5:86 C5+Ab2:94 Bb4:84 Ab4+Db3:92 C5:86 Eb5+Eb3:94 Ab5:90 G5+Eb2:94 Eb5:86
    C5+Ab2:96 C5:86 B4:84 C5+Ab3:92 Eb5:88 Db5+Ab2:94 C5:86 Bb4+Eb3:92 Ab4:84 Eb4+Eb2:90 F4:82 Bb4:84 Ab4+Ab2:104
  )"});
}

}  // namespace kivo::score_sequencer::pieces
